#pragma once

#include <functional>
#include <string>

// Runs a piece of work in a child process of its own under the import workers' limits (address
// space and time), so that a reader that crashes, hangs or allocates without end fails that work
// alone. For work that cannot go through the import worker pool (reading B-reps for lightspecs).
class LimitedChild {
 public:
  struct Limits {
    unsigned timeoutSeconds = 60;    // from the start to the end of the answer; 0: none
    unsigned long memoryMiB = 2048;  // address-space limit of the child; 0: none
  };
  struct Outcome {
    bool finished = false;  // work returned; what it returned is in output
    std::string output;
    std::string failure;  // otherwise why: "crashed (signal 11)", "timed out after 60 s", ...
  };

  // Forks, runs work in the child under limits and hands back the bytes work returned, or why it
  // did not return them (std::bad_alloc out of work is the memory limit). The child's standard
  // output is its standard error. The caller runs no other thread: the child holds only the
  // calling one.
  static Outcome run(const std::function<std::string()>& work, const Limits& limits);
};
