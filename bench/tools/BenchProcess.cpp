/*
 * Starts a child program with posix_spawn, reaps it with wait4, and turns the elapsed time and the
 * returned rusage into a ProcessTimes. The wall-only call goes through the fuller one, so both
 * treat failure alike.
 */
#include "tools/BenchProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>

extern char** environ;

double timedRun(const std::string& program, const std::vector<std::string>& args) {
  return timedRunWithCpu(program, args).wallSeconds;
}

ProcessTimes timedRunWithCpu(const std::string& program, const std::vector<std::string>& args) {
  // The pointers borrow the strings' own storage, so program and args must outlive the spawn; the
  // array has to end in a null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Started before the spawn, so wall time includes creating the process.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  ProcessTimes times;
  times.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Death by a signal, or a status of 2 or more, discards the measured time too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return {};
  times.exitCode = WEXITSTATUS(status);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  times.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return times;
}
