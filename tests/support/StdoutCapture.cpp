/*
 * Swaps descriptor 1 for a temporary file and later swaps it back, returning what was written. A
 * non-null file_ means that the capture is active; Finish clears it, so the destructor's call does
 * nothing after an explicit one.
 */
#include "support/StdoutCapture.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <stdexcept>

#include "support/TemporaryStream.h"

namespace varnex::testing {

StdoutCapture::StdoutCapture() {
  // Text printed earlier must reach the real output now, or it would later be flushed into the
  // capture.
  std::fflush(nullptr);
  file_ = TemporaryStream();
  if (file_ == nullptr) throw std::runtime_error("StdoutCapture: no temporary file");
  saved_ = dup(STDOUT_FILENO);
  if (saved_ < 0 || dup2(fileno(file_), STDOUT_FILENO) < 0) {
    std::fclose(file_);
    file_ = nullptr;
    throw std::runtime_error("StdoutCapture: cannot redirect standard output");
  }
}

StdoutCapture::~StdoutCapture() {
  Finish();
}

std::string StdoutCapture::Peek() const {
  if (file_ == nullptr) return {};
  std::string text;
  char chunk[4096];
#if defined(_WIN32)
  // No pread: read from the start and put the shared file position back where the writes left it.
  const int fd = _fileno(file_);
  const __int64 end = _lseeki64(fd, 0, SEEK_CUR);
  _lseeki64(fd, 0, SEEK_SET);
  for (int got = 0; (got = _read(fd, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  _lseeki64(fd, end, SEEK_SET);
#else
  // pread leaves the file offset alone; descriptor 1 shares it, so moving it would misplace later
  // writes.
  off_t at = 0;
  ssize_t got = 0;
  while ((got = pread(fileno(file_), chunk, sizeof chunk, at)) > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
#endif
  return text;
}

std::string StdoutCapture::Finish() {
  if (file_ == nullptr) return {};
  // Must come before dup2, while buffered text still goes to the file.
  std::fflush(nullptr);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  std::rewind(file_);
  std::string text;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, got);
  std::fclose(file_);
  file_ = nullptr;
  return text;
}

}  // namespace varnex::testing
