/*
 * Forks and execs the built tool, waits for it and collects its output from files. run goes
 * through runWithInput; this and runUnprivileged use two fixed file names in the working
 * directory, which they read and delete after the wait. Two such runs at once therefore need
 * different directories. start leaves the waiting to its caller, who passes the process id to
 * wait.
 */
#include "tools/varnex/ToolProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr uid_t kNobody = 65534;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

[[noreturn]] void execTool(const std::vector<std::string>& args, const std::string& dir,
                           const std::vector<std::string>& env, const std::string& out,
                           const std::string& err, bool unprivileged = false,
                           const std::string& input = "/dev/null") {
  // Opened before the change of user, so that root can create the files where nobody may not
  // write; open descriptors stay usable afterwards.
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The order matters: groups and group id have to be changed while still root, since setuid gives
  // up the right to do so.
  if (unprivileged && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    // _exit rather than exit, so the child neither runs the parent's exit handlers nor flushes its
    // copied buffers. 126 tells this failure from the 127 used below.
    _exit(126);
  }
  if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
  int in = open(input.c_str(), O_RDONLY);
  if (in >= 0) dup2(in, 0);
  // Sanitized builds: the importer's CAD library keeps process-lifetime allocations.
  static std::string lsan =
      std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + VARNEX_LSAN_SUPPRESSIONS;
  // putenv keeps the pointer, so the strings must live until execv. The caller's variables come
  // second and replace one of the same name.
  putenv(lsan.data());
  for (const std::string& v : env) putenv(const_cast<char*>(v.c_str()));
  std::string tool = ToolProcess::tool();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(tool.c_str(), argv.data());
  _exit(127);
}

}  // namespace

std::string ToolProcess::tool() {
  return VARNEX_TOOL;
}

ToolProcess::Result ToolProcess::wait(pid_t pid) {
  Result r;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

ToolProcess::Result ToolProcess::run(const std::vector<std::string>& args, const std::string& dir,
                                     const std::vector<std::string>& env) {
  return runWithInput(args, dir, "/dev/null", env);
}

ToolProcess::Result ToolProcess::runWithInput(const std::vector<std::string>& args,
                                              const std::string& dir, const std::string& input,
                                              const std::vector<std::string>& env) {
  std::string out = dir + "/.tool-stdout";
  std::string err = dir + "/.tool-stderr";
  pid_t pid = fork();
  if (pid == 0) execTool(args, dir, env, out, err, false, input);
  Result r = wait(pid);
  r.out = slurp(out);
  r.err = slurp(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

pid_t ToolProcess::start(const std::vector<std::string>& args, const std::string& dir,
                         const std::string& errFile, const std::string& outFile,
                         const std::vector<std::string>& env, bool unprivileged) {
  pid_t pid = fork();
  if (pid == 0) execTool(args, dir, env, outFile, errFile, unprivileged);
  return pid;
}

ToolProcess::Result ToolProcess::runUnprivileged(const std::vector<std::string>& args,
                                                 const std::string& dir) {
  std::string out = dir + "/.tool-stdout";
  std::string err = dir + "/.tool-stderr";
  pid_t pid = fork();
  if (pid == 0) execTool(args, dir, {}, out, err, true);
  Result r = wait(pid);
  r.out = slurp(out);
  r.err = slurp(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}
