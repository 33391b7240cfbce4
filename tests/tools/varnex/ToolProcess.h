#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs the built varnex tool as a child process with its standard output and standard error in
// files, as a user's shell would.
class ToolProcess {
 public:
  struct Result {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
  };

  // Runs the tool with args (without the program name) in the working directory dir, with the
  // extra environment variables env ("NAME=value"), and waits for it.
  static Result run(const std::vector<std::string>& args, const std::string& dir,
                    const std::vector<std::string>& env = {});
  // Runs the tool like run with the file input as its standard input (run gives /dev/null).
  static Result runWithInput(const std::vector<std::string>& args, const std::string& dir,
                             const std::string& input, const std::vector<std::string>& env = {});
  // Runs the tool like run, as the user nobody when run as root (so that file permissions hold);
  // dir must be reachable by that user.
  static Result runUnprivileged(const std::vector<std::string>& args, const std::string& dir);
  // Starts the tool like run and gives its process id without waiting; standard error goes to
  // the file errFile, standard output to outFile; env as for run; as the user nobody when
  // unprivileged and run as root (as runUnprivileged).
  static pid_t start(const std::vector<std::string>& args, const std::string& dir,
                     const std::string& errFile = "/dev/null",
                     const std::string& outFile = "/dev/null",
                     const std::vector<std::string>& env = {}, bool unprivileged = false);
  // Waits for a started process; fills exitCode and signal only.
  static Result wait(pid_t pid);
  // The path of the tool.
  static std::string tool();
};
