#include "tools/varnex/StdoutGuard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tools/varnex/TempDir.h"

namespace varnex::cli {
namespace {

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
  std::string outPath = dir.file("out");
  std::string errPath = dir.file("err");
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

}  // namespace
}  // namespace varnex::cli
