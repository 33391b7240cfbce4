#pragma once

#include <cstdio>
#include <string>

namespace varnex::cli {

// Keeps standard output for the tool's own data. The library prints its failure messages on
// standard output; while a guard lives, descriptor 1 is a copy of descriptor 2 (so those messages
// and anything else printed on stdout go to standard error) and the tool writes its results
// through out(), a stream on the original standard output.
class StdoutGuard {
 public:
  // Saves descriptor 1 and points it at descriptor 2. When that fails, out() is the ordinary
  // stdout and error() says why.
  StdoutGuard();
  // Flushes, puts descriptor 1 back and closes the saved stream.
  ~StdoutGuard();
  StdoutGuard(const StdoutGuard&) = delete;
  StdoutGuard& operator=(const StdoutGuard&) = delete;

  FILE* out() const { return out_; }
  const std::string& error() const { return error_; }
  // Flushes out(); false when writing the results failed (for example a full disk).
  bool flush();

 private:
  int saved_ = -1;
  FILE* out_ = stdout;
  std::string error_;
};

}  // namespace varnex::cli
