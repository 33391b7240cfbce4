// End-to-end tests of imports in worker processes: the tool's own workers give the signatures an
// import in the tool's process gives, to the byte, and a file that hangs a reader fails alone.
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

TEST(IsolatedImportTool, WorkersGiveTheSignaturesOfAnInProcessImport) {
  TempDir dir;
  std::vector<std::string> files;
  for (const char* name : {"bracket.stl", "bracket.step", "bracket-mirror.step", "flange.igs",
                           "flange.step", "flange.stl"}) {
    files.push_back(kSamples + "/" + name);
  }
  files.push_back(dir.Write("box.stl", PartFiles::binaryStl(PartFiles::box(3, 2, 1, 4))));
  files.push_back(dir.Write("l.stl", PartFiles::asciiStl(PartFiles::lShape(9, 7, 1.5f, 4))));
  std::vector<std::string> args = {"signature", "--json"};
  args.insert(args.end(), files.begin(), files.end());
  const auto isolated = ToolProcess::run(args, dir.Path());
  args.push_back("--in-process");
  const auto inProcess = ToolProcess::run(args, dir.Path());
  EXPECT_EQ(isolated.exitCode, 0) << isolated.err;
  EXPECT_EQ(inProcess.exitCode, 0) << inProcess.err;
  EXPECT_EQ(isolated.out, inProcess.out);
  EXPECT_TRUE(contains(isolated.out, "shconcat_signature"));

  // The same through compare and query, which import on their own paths.
  const std::vector<std::string> pair = {files[0], files[3]};
  for (const std::string command : {"compare", "query"}) {
    std::vector<std::string> a = {command, pair[0]};
    if (command == "compare") a.push_back(pair[1]);
    const auto w = ToolProcess::run(a, dir.Path());
    a.push_back("--in-process");
    const auto p = ToolProcess::run(a, dir.Path());
    EXPECT_EQ(w.exitCode, 0) << command << ": " << w.err;
    EXPECT_EQ(w.out, p.out) << command;
  }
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

TEST(IsolatedImportTool, TheTriangleCapHoldsInBothModes) {
  TempDir dir;
  const std::string box = dir.Write("box.stl", PartFiles::binaryStl(PartFiles::box(3, 2, 1)));
  for (const bool inProcess : {false, true}) {
    std::vector<std::string> args = {"signature", "--max-triangles", "11", box};
    if (inProcess) args.push_back("--in-process");
    auto r = ToolProcess::run(args, dir.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, box + ": over the limit of 11 triangles (12 in the part)"))
        << r.err;
    args[2] = "12";
    r = ToolProcess::run(args, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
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
  // The worker command is the tool's own business.
  const auto r = ToolProcess::run({"__import-worker"}, dir.Path());
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
