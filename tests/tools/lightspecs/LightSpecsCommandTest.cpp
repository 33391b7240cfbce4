// `varnex lightspecs` end to end: JSON and table output, bad input, several files, determinism,
// and the import limits on hostile files.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "StepParts.h"
#include "support/TempDir.h"
#include "tools/varnex/ToolProcess.h"

using varnex::testing::TempDir;

#if defined(__SANITIZE_ADDRESS__)
// Runs the varnex tool as a separate process in a temporary folder and checks its exit code, its
// error stream and its output, which with --json is one JSON object per input file. Most tests use
// a generated plate with six holes; others use a mesh, an edited sample file or a plate swollen
// with extra entities to run into an import limit. The limit tests put the plain plate after the
// swollen one, to show that a stopped file does not end the run. This macro marks builds with
// AddressSanitizer, where the memory limit case is skipped.
#define TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines a macro for the sanitizer, while Clang answers through __has_feature. That test
// stands on its own line because a compiler without __has_feature could not parse it in a combined
// condition.
#define TEST_UNDER_ASAN 1
#endif
#endif

namespace {

// The parser throws on a line that is not JSON, so stray text on standard output fails the test.
std::vector<nlohmann::json> jsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

class LightSpecsCommandTest : public ::testing::Test {
 protected:
  // Each test gets its own folder with a fresh plate, so files written by one test are not seen by
  // another.
  void SetUp() override { step_parts::writePlate(dir.File("plate.step")); }
  TempDir dir;
};

TEST_F(LightSpecsCommandTest, JsonHoldsTheHolesKindsBoxesAndSections) {
  const auto r = ToolProcess::run({"lightspecs", "--json", "plate.step"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  const nlohmann::json& j = lines[0];
  EXPECT_EQ(j["file"], "plate.step");
  EXPECT_EQ(j["result"], "ok");
  EXPECT_EQ(j["source"], "brep");
  ASSERT_EQ(j["holes"].size(), 6u);
  for (const auto& h : j["holes"]) {
    // Compared exactly, so the tool must print 6.6 without noise in the last digits.
    EXPECT_EQ(h["diameter"], 6.6);
    EXPECT_EQ(h["depth"], 10.0);
    EXPECT_EQ(h["through"], true);
    EXPECT_EQ(h["direction"], nlohmann::json::array({0.0, 0.0, -1.0}));
    // The hole starts at z = 10 and runs 10 down, so it ends at z = 0, which the low corner of the
    // hole box confirms below.
    EXPECT_EQ(h["origin"][2], 10.0);
    EXPECT_EQ(h["instances"], 1);
  }
  ASSERT_EQ(j["hole_kinds"].size(), 1u);
  EXPECT_EQ(j["hole_kinds"][0]["count"], 6);
  // Through holes of one diameter form one kind whatever their depth, so there is no single depth
  // to print.
  EXPECT_FALSE(j["hole_kinds"][0].contains("depth"));
  EXPECT_EQ(j["bounding_box"]["high"], nlohmann::json::array({100.0, 60.0, 14.0}));
  EXPECT_EQ(j["hole_box"]["low"][2], 0.0);
  EXPECT_EQ(j["reposition"]["matrix"],
            nlohmann::json::array({1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(j["sections"]["Oz"]["key"], "_SectionBoundingBoxOz");
  // Half of the part's height of 14.
  EXPECT_EQ(j["sections"]["Oz"]["value"], "z=7.0000");
  ASSERT_EQ(j["sections"]["Oz"]["edges"].size(), 3u);
  // The section is flat along its own axis, so the third edge has no length.
  EXPECT_EQ(j["sections"]["Oz"]["edges"][2], nlohmann::json::array({0.0, 0.0, 0.0}));
  // The key is left out when there is nothing to warn about, not written as an empty list.
  EXPECT_FALSE(j.contains("warnings"));
}

TEST_F(LightSpecsCommandTest, TableNamesTheKindsAndIsTheSameRunAfterRun) {
  const auto a = ToolProcess::run({"lightspecs", "plate.step"}, dir.Path());
  const auto b = ToolProcess::run({"lightspecs", "plate.step"}, dir.Path());
  ASSERT_EQ(a.exitCode, 0) << a.err;
  // With start position 0, rfind can match only at the very beginning, so the file name must be
  // the first line.
  EXPECT_EQ(a.out.rfind("plate.step\n", 0), 0u);
  // The two escaped bytes are the diameter sign in UTF-8. The blank behind them also ends the hex
  // escape, which would otherwise swallow the digit that follows.
  EXPECT_NE(a.out.find("6 x \xC3\x98 6.6 mm through"), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("section Ox"), std::string::npos);
  EXPECT_EQ(a.out, b.out);
}

TEST_F(LightSpecsCommandTest, BadFileFailsWithAnErrorLineAndTheOthersGoOn) {
  dir.Write("broken.step", "ISO-10303-21;\nHEADER;\nnonsense\n");
  const auto r =
      ToolProcess::run({"lightspecs", "--json", "broken.step", "plate.step"}, dir.Path());
  // One bad file makes the exit code 1, even though the file after it succeeds.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("varnex: broken.step: "), std::string::npos) << r.err;
  const auto lines = jsonLines(r.out);
  // A failed file has its line as well, and the lines follow the order of the arguments.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["result"], "error");
  EXPECT_FALSE(lines[0]["error"].get<std::string>().empty());
  EXPECT_EQ(lines[1]["result"], "ok");

  const auto missing = ToolProcess::run({"lightspecs", "missing.step"}, dir.Path());
  EXPECT_EQ(missing.exitCode, 1);
  // In table form a failure is reported on the error stream only.
  EXPECT_TRUE(missing.out.empty());
  EXPECT_NE(missing.err.find("missing.step"), std::string::npos);
}

TEST_F(LightSpecsCommandTest, MeshSaysHolesAreNotLookedFor) {
  // A one-triangle ASCII STL.
  dir.Write("tri.stl",
            "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 5 2\n"
            "endloop\nendfacet\nendsolid t\n");
  const auto r = ToolProcess::run({"lightspecs", "--json", "tri.stl"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("not looked for"), std::string::npos);
  const auto lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["source"], "mesh");
  // An empty list of holes but a null box: with no holes there is nothing to put a box around.
  EXPECT_TRUE(lines[0]["holes"].empty());
  EXPECT_TRUE(lines[0]["hole_box"].is_null());
  EXPECT_EQ(lines[0]["bounding_box"]["high"], nlohmann::json::array({10.0, 5.0, 2.0}));
  EXPECT_TRUE(lines[0]["sections"]["Ox"].contains("corner"));
}

TEST(LightSpecsIges, CompositeCurveNamingTheGroupIsStillDescribed) {
  // The sample flange with one member of a composite curve (type 102) naming the file's
  // associativity group (its first entity) instead of a curve. The reader loses memory on it,
  // which must not fail the file in a sanitized build (its describing process checks for leaks).
  std::ifstream in(std::string(VARNEX_SAMPLES_DIR) + "/flange.igs", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string iges = text.str();
  const std::string member = "102,4,269,273,275,279;";
  const std::size_t at = iges.find(member);
  // Without this check a changed sample would make replace() throw instead of failing with a plain
  // message.
  ASSERT_NE(at, std::string::npos);
  iges.replace(at, member.size(), "102,4,269,1,275,279;  ");  // same width: columns are fixed
  TempDir dir;
  dir.Write("flange.igs", iges);
  const auto r = ToolProcess::run({"lightspecs", "--json", "flange.igs"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0]["result"], "ok") << r.out;
  EXPECT_EQ(lines[0]["source"], "brep");
}

// The plate with extra entities written into its data section: still a valid STEP file.
std::string plateWith(const std::string& platePath, const std::string& extra) {
  std::ifstream in(platePath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string step = text.str();
  // The header section has an ENDSEC of its own, so the search starts at DATA. If DATA is missing,
  // the inner search gives npos, the outer one then finds nothing either, and the result is an
  // empty string.
  const std::size_t end = step.find("ENDSEC;", step.find("DATA;"));
  if (end == std::string::npos) return {};
  return step.insert(end, extra);
}

// A hostile file the import limits must stop, the option that sets the limit, and what the
// error says.
struct LimitCase {
  const char* name;
  // A function and not the text itself, so the many megabytes are built only when the case runs.
  std::string (*extra)();
  std::vector<std::string> options;
  // Must equal the JSON error exactly and follow the file name on the error stream.
  const char* error;
  bool needsAddressLimit;  // no address-space limit exists under AddressSanitizer
};

std::string endlessList() {
  // One point with a million coordinates: the reader's time grows with the square of a list's
  // length (hours here).
  std::string list = "#900000=CARTESIAN_POINT('',(1.";
  // The first coordinate is already written, so 999,999 more make the million.
  for (int i = 1; i < 1'000'000; ++i) list += ",1.";
  return list + "));\n";
}

std::string memoryHog() {
  // 400,000 unused points: the reader holds every entity of the file at once.
  std::string points;
  // The ids run from 1,000,000 to 1,399,999, and each must be unused in the plate for the file to
  // stay valid.
  for (int i = 0; i < 400'000; ++i) {
    points += "#" + std::to_string(1'000'000 + i) + "=CARTESIAN_POINT('',(" + std::to_string(i) +
              ".,0.,0.));\n";
  }
  return points;
}

class LightSpecsLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LightSpecsLimitTest, HostileFileIsStoppedWithItsReasonAndTheNextFileGoesOn) {
  const LimitCase& c = GetParam();
#ifdef TEST_UNDER_ASAN
  if (c.needsAddressLimit) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#endif
  TempDir dir;
  step_parts::writePlate(dir.File("plate.step"));
  const std::string hostile = plateWith(dir.File("plate.step"), c.extra());
  // plateWith gives an empty string when it finds no data section; the test would then not reach
  // the limit it is about.
  ASSERT_FALSE(hostile.empty());
  dir.Write("hostile.step", hostile);
  std::vector<std::string> args = {"lightspecs", "--json"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {"hostile.step", "plate.step"});
  // The steady clock is not moved by changes of the system time.
  const auto started = std::chrono::steady_clock::now();
  const auto r = ToolProcess::run(args, dir.Path());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(std::string("varnex: hostile.step: ") + c.error), std::string::npos)
      << r.err;
  const auto lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0]["result"], "error");
  EXPECT_EQ(lines[0]["error"], c.error);
  // The same limit leaves an ordinary part alone.
  EXPECT_EQ(lines[1]["result"], "ok");
  EXPECT_EQ(lines[1]["holes"].size(), 6u);
  // Covers the whole run with both files. It leaves ample room over the 10 s timeout but fails if
  // the reader is left to finish the endless list.
  EXPECT_LT(took, std::chrono::seconds(60));
}

// Each limit is low enough to be hit soon by its own file and high enough for the plate, which is
// read under the same option.
INSTANTIATE_TEST_SUITE_P(Limits, LightSpecsLimitTest,
                         ::testing::Values(LimitCase{"EndlessList",
                                                     endlessList,
                                                     {"--import-timeout", "10"},
                                                     "timed out after 10 s",
                                                     false},
                                           LimitCase{"MemoryHog",
                                                     memoryHog,
                                                     {"--import-memory", "128"},
                                                     "over the memory limit of 128 MiB",
                                                     true}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
