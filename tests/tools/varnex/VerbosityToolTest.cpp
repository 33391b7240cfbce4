// -q and -v on every command: what each hides and adds, and that results never change.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"

namespace {

using varnex::testing::TempDir;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The command words of the tool's overview ("Subcommands:" lines), help itself left out.
std::vector<std::string> commandsOfOverview(const std::string& help) {
  std::vector<std::string> out;
  std::istringstream in(help);
  bool inList = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Subcommands:", 0) == 0) {
      inList = true;
    } else if (inList && line.size() > 2 && line[0] == ' ' && line[2] != ' ') {
      const std::string word = line.substr(2, line.find(' ', 2) - 2);
      if (word != "help") out.push_back(word);
    } else if (inList && line.empty()) {
      break;
    }
  }
  return out;
}

TEST(VerbosityTool, EveryCommandTakesQuietAndVerboseButNotBoth) {
  TempDir dir;
  const auto overview = ToolProcess::run({"--help"}, dir.Path());
  ASSERT_EQ(overview.exitCode, 0);
  const std::vector<std::string> commands = commandsOfOverview(overview.out);
  ASSERT_GE(commands.size(), 9u) << overview.out;
  for (const std::string& command : commands) {
    const auto help = ToolProcess::run({command, "--help"}, dir.Path());
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_TRUE(contains(help.out, "-q,--quiet")) << command << "\n" << help.out;
    EXPECT_TRUE(contains(help.out, "-v,--verbose")) << command << "\n" << help.out;
  }
  // The tool's parser and the worker program's (lightspecs) both refuse the two together.
  for (const std::string command : {"signature", "lightspecs"}) {
    const auto both = ToolProcess::run({command, "-q", "-v", "x.stl"}, dir.Path());
    EXPECT_EQ(both.exitCode, 2) << command << ": " << both.err;
    EXPECT_TRUE(contains(both.err, "--quiet excludes --verbose")) << command << ": " << both.err;
  }
}

// A command run at the three levels: the same results and exit status, with the warnings and
// summaries only without -q, errors always, and with -v the worker program and the library's
// traces besides.
TEST(VerbosityTool, QuietHidesWarningsAndSummariesVerboseAddsWhatTheRunUses) {
  TempDir dir;
  const std::string tetra =
      "v 0 0 0\nv 10 0 0\nv 0 12 0\nv 0 0 7\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
  // Readable without its materials: the refusal is a warning.
  const std::string warned = dir.Write("lib/warned.obj", "mtllib ../outside.mtl\n" + tetra);
  dir.Write("lib/box.stl", PartFiles::binaryStl(PartFiles::box(3, 2, 1)));
  const std::string broken = dir.Write("lib/broken.stl", "solid x\nfacet oops\n");
  const std::string missing = dir.File("nowhere.stl");
  const std::string db = dir.File("parts.db");
  ASSERT_EQ(ToolProcess::run({"index", "-q", db, dir.File("lib/box.stl")}, dir.Path()).exitCode, 0);

  struct Case {
    std::vector<std::string> args;
    std::string shown;  // on standard error without -q, not with it
    std::string error;  // on standard error at every level; empty: none
    bool imports;       // -v names the import worker and shows the library's traces
  };
  const std::vector<Case> cases = {
      {{"signature", warned, missing}, "warning: refused to read ../outside.mtl", missing, true},
      {{"query", warned}, "warning: refused to read ../outside.mtl", "", true},
      {{"compare", warned, warned}, "warning: refused to read ../outside.mtl", "", true},
      {{"index", dir.File("other.db"), dir.File("lib")}, " added, ", broken + ": ", true},
      {{"search", db, warned, missing}, "warning: refused to read ../outside.mtl", missing, true},
      {{"thumbnail", warned, "-o", dir.File("t.png")}, "warning: refused to read", "", true},
      {{"duplicates", dir.File("none.db")}, "", "none.db", false},
  };
  for (const Case& c : cases) {
    const std::string name = c.args[0];
    auto withLevel = [&](const std::string& flag) {
      std::vector<std::string> args = c.args;
      if (!flag.empty()) args.insert(args.begin() + 1, flag);
      // Indexing again would find everything known: each level starts from no index.
      std::filesystem::remove(dir.File("other.db"));
      return ToolProcess::run(args, dir.Path(), {"VARNEX_TRACE=0"});
    };
    const auto normal = withLevel("");
    const auto quiet = withLevel("-q");
    const auto verbose = withLevel("-v");
    EXPECT_EQ(quiet.exitCode, normal.exitCode) << name << ": " << quiet.err;
    EXPECT_EQ(verbose.exitCode, normal.exitCode) << name << ": " << verbose.err;
    if (name != "thumbnail") {
      EXPECT_EQ(quiet.out, normal.out) << name;
      EXPECT_EQ(verbose.out, normal.out) << name;
    }
    if (!c.shown.empty()) {
      EXPECT_TRUE(contains(normal.err, c.shown)) << name << ": " << normal.err;
      EXPECT_TRUE(contains(verbose.err, c.shown)) << name << ": " << verbose.err;
      EXPECT_FALSE(contains(quiet.err, c.shown)) << name << ": " << quiet.err;
      EXPECT_FALSE(contains(quiet.err, "warning:")) << name << ": " << quiet.err;
    }
    if (!c.error.empty()) {
      for (const auto* r : {&normal, &quiet, &verbose}) {
        EXPECT_TRUE(contains(r->err, c.error)) << name << ": " << r->err;
      }
    }
    EXPECT_FALSE(contains(normal.err, "import worker: ")) << name << ": " << normal.err;
    EXPECT_FALSE(contains(normal.err, "[PLMSimilarOper")) << name << ": " << normal.err;
    EXPECT_EQ(contains(verbose.err, "varnex: import worker: "), c.imports)
        << name << ": " << verbose.err;
    if (c.imports && name != "thumbnail") {
      EXPECT_TRUE(contains(verbose.err, "[PLMSimilarOper::computeSignature]"))
          << name << ": " << verbose.err;
      EXPECT_TRUE(contains(verbose.err, "varnex: specification: version "))
          << name << ": " << verbose.err;
    }
  }
}

// The signature service's trace lines while several files are described at once (index -j 3),
// in turn, or asked for through VARNEX_TRACE: each names the file it belongs to, which the
// triangle count it reports proves.
TEST(VerbosityTool, TheLibrarysTracesNameTheFileTheyBelongTo) {
  TempDir dir;
  std::map<std::string, std::size_t> triangles;  // file -> triangle count
  for (int n = 1; n <= 4; ++n) {
    const auto mesh = PartFiles::box(3.0f + static_cast<float>(n), 2, 1, n);
    triangles[dir.Write("lib/box" + std::to_string(n) + ".stl", PartFiles::binaryStl(mesh))] =
        mesh.size();
  }
  std::vector<std::string> files;
  for (const auto& [file, count] : triangles) files.push_back(file);
  struct Case {
    std::vector<std::string> args;
    std::string traceVariable;
  };
  std::vector<std::string> signature = {"signature", "--trace"};
  signature.insert(signature.end(), files.begin(), files.end());
  std::vector<std::string> byEnvironment = {"signature"};
  byEnvironment.insert(byEnvironment.end(), files.begin(), files.end());
  const std::vector<Case> cases = {
      {{"index", "-v", "-j", "3", dir.File("db"), dir.File("lib")}, "0"},
      {signature, "0"},
      {byEnvironment, "1"},
  };
  const std::regex counted(
      R"(^varnex: (.*): \[PLMSimilarOper::computeSignature\] PLMThumbnailUtilities::CountTriangles = (\d+)$)");
  for (const Case& c : cases) {
    std::filesystem::remove(dir.File("db"));
    const auto r = ToolProcess::run(c.args, dir.Path(), {"VARNEX_TRACE=" + c.traceVariable});
    ASSERT_EQ(r.exitCode, 0) << c.args[0] << ": " << r.err;
    std::map<std::string, std::size_t> seen;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) {
      if (line.find("CountTriangles = ") == std::string::npos) continue;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, counted))
          << c.args[0] << ": a line without its file: " << line;
      if (m[1] == "specification check") continue;
      EXPECT_TRUE(seen.emplace(m[1], std::stoul(m[2])).second) << c.args[0] << ": twice: " << line;
    }
    EXPECT_EQ(seen, triangles) << c.args[0] << "\n" << r.err;
  }
}

}  // namespace
