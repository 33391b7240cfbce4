#pragma once

#include <cstdio>
#include <string>

namespace varnex::testing {

// Redirects file descriptor 1 (standard output, printf included) into a temporary file from
// construction until Finish() or destruction. Streams are flushed on both sides.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // What has reached the file so far, without flushing any stream: text still held in the
  // buffer of stdout is not in it. Lets a test see whether the code under test flushed.
  std::string Peek() const;
  // Restores standard output and gives everything written meanwhile (once; later calls give "").
  std::string Finish();

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

}  // namespace varnex::testing
