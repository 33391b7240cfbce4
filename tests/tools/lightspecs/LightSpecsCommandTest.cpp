// `varnex lightspecs` end to end: JSON and table output, bad input, several files, determinism.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "StepParts.h"
#include "support/TempDir.h"
#include "tools/varnex/ToolProcess.h"

using varnex::testing::TempDir;

namespace {

std::vector<nlohmann::json> jsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

class LightSpecsCommandTest : public ::testing::Test {
 protected:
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
    EXPECT_EQ(h["diameter"], 6.6);
    EXPECT_EQ(h["depth"], 10.0);
    EXPECT_EQ(h["through"], true);
    EXPECT_EQ(h["direction"], nlohmann::json::array({0.0, 0.0, -1.0}));
    EXPECT_EQ(h["origin"][2], 10.0);
    EXPECT_EQ(h["instances"], 1);
  }
  ASSERT_EQ(j["hole_kinds"].size(), 1u);
  EXPECT_EQ(j["hole_kinds"][0]["count"], 6);
  EXPECT_FALSE(j["hole_kinds"][0].contains("depth"));
  EXPECT_EQ(j["bounding_box"]["high"], nlohmann::json::array({100.0, 60.0, 14.0}));
  EXPECT_EQ(j["hole_box"]["low"][2], 0.0);
  EXPECT_EQ(j["reposition"]["matrix"],
            nlohmann::json::array({1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(j["sections"]["Oz"]["key"], "_SectionBoundingBoxOz");
  EXPECT_EQ(j["sections"]["Oz"]["value"], "z=7.0000");
  ASSERT_EQ(j["sections"]["Oz"]["edges"].size(), 3u);
  EXPECT_EQ(j["sections"]["Oz"]["edges"][2], nlohmann::json::array({0.0, 0.0, 0.0}));
  EXPECT_FALSE(j.contains("warnings"));
}

TEST_F(LightSpecsCommandTest, TableNamesTheKindsAndIsTheSameRunAfterRun) {
  const auto a = ToolProcess::run({"lightspecs", "plate.step"}, dir.Path());
  const auto b = ToolProcess::run({"lightspecs", "plate.step"}, dir.Path());
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(a.out.rfind("plate.step\n", 0), 0u);
  EXPECT_NE(a.out.find("6 x \xC3\x98 6.6 mm through"), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("section Ox"), std::string::npos);
  EXPECT_EQ(a.out, b.out);
}

TEST_F(LightSpecsCommandTest, BadFileFailsWithAnErrorLineAndTheOthersGoOn) {
  dir.Write("broken.step", "ISO-10303-21;\nHEADER;\nnonsense\n");
  const auto r =
      ToolProcess::run({"lightspecs", "--json", "broken.step", "plate.step"}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("varnex: broken.step: "), std::string::npos) << r.err;
  const auto lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["result"], "error");
  EXPECT_FALSE(lines[0]["error"].get<std::string>().empty());
  EXPECT_EQ(lines[1]["result"], "ok");

  const auto missing = ToolProcess::run({"lightspecs", "missing.step"}, dir.Path());
  EXPECT_EQ(missing.exitCode, 1);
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
  EXPECT_TRUE(lines[0]["holes"].empty());
  EXPECT_TRUE(lines[0]["hole_box"].is_null());
  EXPECT_EQ(lines[0]["bounding_box"]["high"], nlohmann::json::array({10.0, 5.0, 2.0}));
  EXPECT_TRUE(lines[0]["sections"]["Ox"].contains("corner"));
}

}  // namespace
