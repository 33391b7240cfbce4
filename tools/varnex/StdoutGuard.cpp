#include "tools/varnex/StdoutGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  dup2(saved_, STDOUT_FILENO);
  std::fclose(out_);
}

}  // namespace varnex::cli
