#include "tools/varnex/StdoutGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/varnex/ErrorStream.h"

namespace varnex::cli {

StdoutGuard::StdoutGuard() {
  std::fflush(stdout);
  // Close-on-exec: a child process must not inherit the saved descriptor.
  saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0) {
    error_ = std::string("cannot save standard output: ") + std::strerror(errno);
    return;
  }
  FILE* stream = fdopen(saved_, "w");
  if (!stream) {
    error_ = std::string("cannot open saved standard output: ") + std::strerror(errno);
    close(saved_);
    saved_ = -1;
    return;
  }
  // Only the read end is non-blocking: a writer on descriptor 1 must never lose bytes to EAGAIN.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) == 0) {
    if (fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK) == 0 &&
        dup2(ends[1], STDOUT_FILENO) >= 0) {
      close(ends[1]);
      pipeRead_ = ends[0];
      ErrorStream::forwardFrom(pipeRead_);
      forwarder_ = std::thread([] {
        while (ErrorStream::pump()) {
        }
      });
      out_ = stream;
      return;
    }
    close(ends[0]);
    close(ends[1]);
  }
  // Without a pipe the messages still reach standard error, only their line ends go untracked.
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    error_ = std::string("cannot route standard output: ") + std::strerror(errno);
    std::fclose(stream);
    saved_ = -1;
    return;
  }
  out_ = stream;
}

bool StdoutGuard::flush() {
  return std::fflush(out_) == 0 && !std::ferror(out_);
}

StdoutGuard::~StdoutGuard() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  std::fflush(out_);
  // Putting descriptor 1 back closes the pipe's only write end: the forwarder writes what is
  // left and sees the end.
  if (dup2(saved_, STDOUT_FILENO) < 0) close(STDOUT_FILENO);
  if (forwarder_.joinable()) forwarder_.join();
  if (pipeRead_ >= 0) {
    ErrorStream::forwardFrom(-1);
    close(pipeRead_);
  }
  std::fclose(out_);
}

}  // namespace varnex::cli
