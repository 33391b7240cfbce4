#pragma once

#include <cstdio>
#include <string>
#include <thread>

namespace varnex::cli {

// Keeps standard output for the tool's own data. The library prints its failure messages on
// standard output; while a guard lives, descriptor 1 is the write end of a pipe whose bytes a
// thread forwards unchanged to standard error through ErrorStream (which so knows whether they
// ended a line), and the tool writes its results through out(), a stream on the original
// standard output.
class StdoutGuard {
 public:
  // Saves descriptor 1 and points it at the forwarding pipe (at descriptor 2 itself when no pipe
  // can be made). When saving fails, out() is the ordinary stdout and error() says why.
  StdoutGuard();
  // Flushes, puts descriptor 1 back, forwards what is left in the pipe and closes the saved
  // stream.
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
  int pipeRead_ = -1;
  std::thread forwarder_;
};

}  // namespace varnex::cli
