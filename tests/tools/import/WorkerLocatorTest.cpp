// The tool finds its worker program beside itself or in the installed libexec folder, or where
// the override names it, and says where it looked when there is none.
#include "tools/import/isolation/WorkerLocator.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ImportTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Builds small install trees in a temporary folder, asks WorkerLocator for a program given the
// tool's own path, and checks the path and the error text it gives. The programs are one-line
// shell scripts that are never run; only their place and their mode matter. The override is an
// environment variable shared by the whole process, so it is cleared before and after each test,
// lest one test's setting decide the next one's result.
class WorkerLocatorTest : public import_test::TempDirTest {
 protected:
  void SetUp() override { ::unsetenv(WorkerLocator::kOverrideVariable); }
  void TearDown() override { ::unsetenv(WorkerLocator::kOverrideVariable); }
  // Makes the parent folders first, then writes the script and sets its mode explicitly, so the
  // test and not the umask decides whether the file counts as executable.
  std::string program(const std::string& relative, mode_t mode = 0755) {
    fs::create_directories(fs::path(dir_.File(relative)).parent_path());
    const std::string path = write(relative, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
    return path;
  }
};

struct Layout {
  const char* name;
  const char* worker;  // where the worker lies, relative to the test folder; "" for nowhere
  const char* found;   // what locate gives, relative; "" for nothing
};

class WorkerLayoutTest : public WorkerLocatorTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(WorkerLayoutTest, FindsTheWorkerWhereItIsInstalled) {
  const Layout& c = GetParam();
  const std::string tool = program("prefix/bin/varnex");
  // An empty entry must not reach program(), which would then try to write to the test folder
  // itself.
  if (*c.worker != '\0') program(c.worker);
  std::string error;
  const std::string found = WorkerLocator::locate(tool, error);
  if (*c.found == '\0') {
    EXPECT_EQ(found, "");
    EXPECT_NE(error.find("cannot find varnex-import-worker beside"), std::string::npos) << error;
  } else {
    // Paths are compared as text, so one still spelled prefix/bin/../libexec/... would fail here.
    EXPECT_EQ(found, fs::path(dir_.File(c.found)).lexically_normal().string());
    EXPECT_EQ(error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WorkerLayoutTest,
    ::testing::Values(Layout{"BesideTheTool", "prefix/bin/varnex-import-worker",
                             "prefix/bin/varnex-import-worker"},
                      Layout{"InLibexec", "prefix/libexec/varnex/varnex-import-worker",
                             "prefix/libexec/varnex/varnex-import-worker"},
                      Layout{"Nowhere", "", ""},
                      Layout{"ElsewhereOnly", "other/bin/varnex-import-worker", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerLocatorTest, OtherProgramsAreFoundAsTheWorkerIsButWithoutItsOverride) {
  const std::string tool = program("prefix/bin/varnex");
  const std::string installed = program("prefix/libexec/varnex/varnex-serve");
  ::setenv(WorkerLocator::kOverrideVariable, program("elsewhere/worker").c_str(), 1);
  std::string error;
  EXPECT_EQ(WorkerLocator::locateProgram(tool, "varnex-serve", error),
            fs::path(installed).lexically_normal().string());
  EXPECT_EQ(error, "");
  // The libexec copy is still there, so this also shows that the folder of the tool is preferred
  // to libexec.
  const std::string beside = program("prefix/bin/varnex-serve");
  EXPECT_EQ(WorkerLocator::locateProgram(tool, "varnex-serve", error), beside);

  EXPECT_EQ(WorkerLocator::locateProgram(tool, "varnex-other", error), "");
  EXPECT_NE(error.find("cannot find varnex-other beside"), std::string::npos) << error;
  // With no tool path there is no folder to start from, and the error says so instead of listing
  // places.
  EXPECT_EQ(WorkerLocator::locateProgram("", "varnex-serve", error), "");
  EXPECT_NE(error.find("own path is unknown"), std::string::npos) << error;
}

TEST_F(WorkerLocatorTest, ANonExecutableFileIsNoWorker) {
  const std::string tool = program("bin/varnex");
  // Mode 0644 lacks the execute bits: the right name in the right place is not enough.
  program("bin/varnex-import-worker", 0644);
  std::string error;
  EXPECT_EQ(WorkerLocator::locate(tool, error), "");
  EXPECT_FALSE(error.empty());
}

TEST_F(WorkerLocatorTest, TheOverrideWinsAndMustNameAProgram) {
  const std::string tool = program("bin/varnex");
  program("bin/varnex-import-worker");
  const std::string other = program("elsewhere/worker");
  ::setenv(WorkerLocator::kOverrideVariable, other.c_str(), 1);
  std::string error;
  EXPECT_EQ(WorkerLocator::locate(tool, error), other);

  const std::string missing = dir_.File("elsewhere/none");
  ::setenv(WorkerLocator::kOverrideVariable, missing.c_str(), 1);
  // A worker does lie beside the tool, yet a wrong override is an error and not a reason to fall
  // back on it.
  EXPECT_EQ(WorkerLocator::locate(tool, error), "");
  EXPECT_EQ(error, "VARNEX_IMPORT_WORKER names no executable file: " + missing);

  // Empty counts as unset.
  ::setenv(WorkerLocator::kOverrideVariable, "", 1);
  EXPECT_EQ(WorkerLocator::locate(tool, error), dir_.File("bin/varnex-import-worker"));
}

TEST_F(WorkerLocatorTest, TheProgramsOwnPathIsTheRunningFile) {
  const std::string self = WorkerLocator::selfPath();
  ASSERT_FALSE(self.empty());
  // Compares the files themselves, not their names, so a different spelling of the path passes.
  EXPECT_TRUE(fs::equivalent(self, "/proc/self/exe"));
}

}  // namespace
