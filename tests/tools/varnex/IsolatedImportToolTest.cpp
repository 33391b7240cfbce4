// End-to-end tests of imports in worker processes: a reused worker gives what a fresh one gives,
// to the byte, a file that hangs a reader fails alone, and a missing worker program is named.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"

using varnex::testing::TempDir;

namespace {

const std::string kSamples = VARNEX_SAMPLES;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(IsolatedImportTool, AReusedWorkerGivesWhatAFreshWorkerGives) {
  TempDir dir;
  std::vector<std::string> files;
  for (const char* name : {"bracket.stl", "bracket.step", "bracket-mirror.step", "flange.igs",
                           "flange.step", "flange.stl"}) {
    files.push_back(kSamples + "/" + name);
  }
  files.push_back(dir.Write("box.stl", PartFiles::binaryStl(PartFiles::box(3, 2, 1, 4))));
  files.push_back(dir.Write("l.stl", PartFiles::asciiStl(PartFiles::lShape(9, 7, 1.5f, 4))));
  // One run: one worker imports every file in turn.
  std::vector<std::string> args = {"signature", "--json"};
  args.insert(args.end(), files.begin(), files.end());
  const auto together = ToolProcess::run(args, dir.Path());
  EXPECT_EQ(together.exitCode, 0) << together.err;
  EXPECT_TRUE(contains(together.out, "shconcat_signature"));
  // One run per file: each file gets a fresh worker.
  std::string alone;
  for (const std::string& file : files) {
    const auto r = ToolProcess::run({"signature", "--json", file}, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    alone += r.out;
  }
  EXPECT_EQ(together.out, alone);
}

TEST(IsolatedImportTool, AMissingWorkerProgramFailsEachFileWithTheReason) {
  TempDir dir;
  const std::string box = dir.Write("box.stl", PartFiles::binaryStl(PartFiles::box(3, 2, 1)));
  const std::string missing = dir.File("no-such-worker");
  const auto r =
      ToolProcess::run({"signature", box}, dir.Path(), {"VARNEX_IMPORT_WORKER=" + missing});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, box +
                                  ": cannot start the import worker: VARNEX_IMPORT_WORKER "
                                  "names no executable file: " +
                                  missing))
      << r.err;
  // lightspecs runs in the worker program: without it the command fails at once.
  const auto l =
      ToolProcess::run({"lightspecs", box}, dir.Path(), {"VARNEX_IMPORT_WORKER=" + missing});
  EXPECT_EQ(l.exitCode, 1);
  EXPECT_TRUE(contains(l.err, "names no executable file")) << l.err;
}

TEST(IsolatedImportTool, AFileThatHangsAReaderFailsAloneWithinTheTimeLimit) {
  TempDir dir;
  // A PLY header without its end: a reader that waits for it loops forever.
  const std::string hostile =
      dir.Write("parts/open.ply",
                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  const std::string good =
      dir.Write("parts/box.stl", PartFiles::binaryStl(PartFiles::box(3, 2, 1)));
  const auto start = std::chrono::steady_clock::now();
  const auto r =
      ToolProcess::run({"signature", "--json", "--import-timeout", "2", hostile, good}, dir.Path());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "varnex: " + hostile + ": ")) << r.err;
  EXPECT_TRUE(contains(r.out, "\"file\":\"" + good + "\"")) << r.out;
  // An index run goes on past it, with the reason on the file's error line.
  const auto index = ToolProcess::run(
      {"index", "-q", "--import-timeout", "2", "-j", "2", "db", dir.File("parts")}, dir.Path());
  EXPECT_EQ(index.exitCode, 1) << index.err;
  EXPECT_TRUE(contains(index.err, hostile + ": ")) << index.err;
}

TEST(IsolatedImportTool, TheTriangleCapHolds) {
  TempDir dir;
  const std::string box = dir.Write("box.stl", PartFiles::binaryStl(PartFiles::box(3, 2, 1)));
  std::vector<std::string> args = {"signature", "--max-triangles", "11", box};
  auto r = ToolProcess::run(args, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, box + ": over the limit of 11 triangles (12 in the part)")) << r.err;
  args[2] = "12";
  r = ToolProcess::run(args, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(IsolatedImportTool, LimitsOutOfRangeAreUsageErrors) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"signature", "--import-timeout", "0", "x.stl"},
        std::vector<std::string>{"signature", "--import-memory", "1", "x.stl"},
        std::vector<std::string>{"index", "--max-triangles", "0", "db", "."}}) {
    const auto r = ToolProcess::run(args, dir.Path());
    EXPECT_EQ(r.exitCode, 2) << args[1] << ": " << r.err;
  }
  // Imports no longer run in the tool's process.
  const auto r = ToolProcess::run({"signature", "--in-process", "x.stl"}, dir.Path());
  EXPECT_EQ(r.exitCode, 2) << r.err;
}

}  // namespace
