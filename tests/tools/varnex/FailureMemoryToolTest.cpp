// `varnex index` remembers the bytes that failed: the next run skips them (saying so), a changed
// file is tried again, and --retry-failed tries them all again.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"

using varnex::testing::TempDir;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FailureMemory, FailedBytesAreSkippedUntilTheyChangeOrARetryIsAsked) {
  TempDir dir;
  dir.Write("parts/good.stl", PartFiles::binaryStl(PartFiles::box(3, 2, 1)));
  // Fails at once: its header declares more triangles than the file holds.
  dir.Write("parts/bad.stl", PartFiles::binaryStl(PartFiles::box(1, 1, 1), 4000));
  const std::string reason = "truncated binary STL";
  const std::string skipped = "(failed before; --retry-failed tries it again)";

  auto r = ToolProcess::run({"index", "-j", "2", "db", "parts"}, dir.Path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, reason)) << r.err;
  EXPECT_FALSE(contains(r.err, skipped)) << r.err;
  EXPECT_TRUE(contains(r.err, "1 added, 0 updated, 0 moved, 0 removed, 0 unchanged, 1 failed"))
      << r.err;

  r = ToolProcess::run({"index", "-j", "2", "db", "parts"}, dir.Path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "varnex: parts/bad.stl: " + reason)) << r.err;
  EXPECT_TRUE(contains(r.err, skipped)) << r.err;
  EXPECT_TRUE(contains(r.err, "0 added, 0 updated, 0 moved, 0 removed, 1 unchanged, 1 failed"))
      << r.err;

  r = ToolProcess::run({"index", "--retry-failed", "db", "parts"}, dir.Path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, reason)) << r.err;
  EXPECT_FALSE(contains(r.err, skipped)) << r.err;

  // Mended bytes are new bytes: described without being asked, and no longer remembered.
  dir.Write("parts/bad.stl", PartFiles::binaryStl(PartFiles::box(1, 1, 1)));
  r = ToolProcess::run({"index", "db", "parts"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "1 added, 0 updated, 0 moved, 0 removed, 1 unchanged, 0 failed"))
      << r.err;
}

}  // namespace
