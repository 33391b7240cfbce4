#include "tools/varnex/StdoutGuard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/TempDir.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/ErrorStream.h"

namespace varnex::cli {
namespace {

using varnex::testing::TempDir;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// In a child process with descriptors 1 and 2 on two files: whatever is printed on stdout while
// a guard lives reaches file 2, what is written through out() reaches file 1.
TEST(StdoutGuard, RoutesStdoutToStderrAndKeepsTheOriginalForResults) {
  TempDir dir;
  std::string outPath = dir.File("out");
  std::string errPath = dir.File("err");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(3);
    std::printf("before ");
    {
      StdoutGuard guard;
      if (!guard.error().empty()) _exit(4);
      std::printf("[library] message without a line end");
      std::fflush(stdout);
      std::fputs("{\"data\":1}\n", guard.out());
      write(1, "raw\n", 4);
      if (!guard.flush()) _exit(5);
    }
    std::printf("after\n");
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(outPath), "before {\"data\":1}\nafter\n");
  EXPECT_EQ(slurp(errPath), "[library] message without a line endraw\n");
}

struct ChildRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs body in a child process whose descriptors 1 and 2 are two files, with a guard alive; the
// child writes a result line through out() after body, so that each case also shows the results
// stay apart from everything else.
ChildRun underGuard(const std::function<void()>& body) {
  TempDir dir;
  std::string outPath = dir.File("out");
  std::string errPath = dir.File("err");
  pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(3);
    {
      StdoutGuard guard;
      if (!guard.error().empty()) _exit(4);
      body();
      std::fputs("{\"result\":1}\n", guard.out());
      if (!guard.flush()) _exit(5);
    }
    _exit(0);
  }
  ChildRun run;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return run;
  run.exitCode = WEXITSTATUS(status);
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}

// The tool's lines start on a fresh line whatever was printed on standard output before them,
// and add no blank line when it already ended one.
TEST(StdoutGuard, ToolLinesStartOnAFreshLine) {
  const std::string big(1 << 20, 'x');  // more than a pipe holds: the forwarder must keep up
  struct Case {
    const char* name;
    std::function<void()> body;
    std::string err;
  };
  const Case cases[] = {
      {"nothing before", [] { Diagnostics::note("summary"); }, "varnex: summary\n"},
      {"printf without a line end",
       [] {
         std::printf("[library] failed");
         Diagnostics::error("a.step", "cannot import");
       },
       "[library] failed\nvarnex: a.step: cannot import\n"},
      {"printf with a line end",
       [] {
         std::printf("[library] failed\n");
         Diagnostics::warning("a.step", "odd");
       },
       "[library] failed\nvarnex: a.step: warning: odd\n"},
      {"raw write on descriptor 1",
       [] {
         if (write(1, "raw", 3) != 3) _exit(6);
         Diagnostics::note("next");
         if (write(1, "again\n", 6) != 6) _exit(6);
         Diagnostics::note("last");
       },
       "raw\nvarnex: next\nagain\nvarnex: last\n"},
      {"a progress bar left open",
       [] {
         ErrorStream::write("\r[####----]  4/8");
         Diagnostics::error("b.stl", "empty");
         ErrorStream::write("\r[########]  8/8\n");
         Diagnostics::note("done");
       },
       "\r[####----]  4/8\nvarnex: b.stl: empty\n\r[########]  8/8\nvarnex: done\n"},
      {"a message from another thread",
       [] {
         std::thread([] { std::printf("[worker] no end"); }).join();
         Diagnostics::note("after");
       },
       "[worker] no end\nvarnex: after\n"},
      {"more than a pipe holds",
       [&big] {
         std::fputs(big.c_str(), stdout);
         Diagnostics::note("after");
       },
       big + "\nvarnex: after\n"},
      {"left without a line end at the end", [] { std::printf("[library] tail"); },
       "[library] tail"},
  };
  for (const Case& c : cases) {
    ChildRun run = underGuard(c.body);
    ASSERT_EQ(run.exitCode, 0) << c.name;
    EXPECT_EQ(run.out, "{\"result\":1}\n") << c.name;
    EXPECT_EQ(run.err.size(), c.err.size()) << c.name;
    EXPECT_TRUE(run.err == c.err) << c.name << ": " << run.err.substr(0, 200);
  }
}

}  // namespace
}  // namespace varnex::cli
