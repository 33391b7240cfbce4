// `varnex index --per-solid`, `signature --per-solid` and `search --among` on STEP assemblies
// written by the test: each solid an entry of its own under its own pose, tied to its file,
// placed solids counted, names from the product structure.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/import/StepAssemblies.h"
#include "tools/varnex/IndexRows.h"
#include "tools/varnex/ToolProcess.h"

namespace {

using nlohmann::json;
using varnex::testing::TempDir;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<json> jsonLines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// Every stored solid: "FILE POSITION NAME INSTANCES", by file then position.
const char* kSolidRows =
    "SELECT substr(x.path, length(rtrim(x.path, replace(x.path, '/', ''))) + 1) || ' ' || "
    "s.position || ' ' || s.name || ' ' || (length(s.placements) / 96) FROM solids s "
    "JOIN paths x ON x.part_id = s.part_id ORDER BY x.path, s.position";

class SolidsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("parts"));
    step_assemblies::writePair(dir_.File("parts/pair.step"));
    step_assemblies::writeRack(dir_.File("parts/rack.step"));
    step_assemblies::writeMachine(dir_.File("parts/machine.step"));
    step_assemblies::writeTwins(dir_.File("parts/twins.step"));
    step_assemblies::writeBracket(dir_.File("parts/bracket.step"));
    db_ = dir_.File("index.db");
  }

  ToolProcess::Result run(const std::vector<std::string>& args) {
    return ToolProcess::run(args, dir_.Path());
  }

  TempDir dir_;
  std::string db_;
};

TEST_F(SolidsTool, IndexDescribesEachSolidOnceWithItsNameAndInstances) {
  ToolProcess::Result r = run({"index", "--per-solid", db_, "parts"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "5 added")) << r.err;
  EXPECT_TRUE(contains(r.err, "5 parts in the index; 7 solids described, 7 in the index")) << r.err;
  // The twins are two definitions of one geometry: one solid, named after its first instance.
  EXPECT_EQ(
      IndexRows::column(db_, kSolidRows),
      (std::vector<std::string>{"bracket.step 1 Bracket 1", "machine.step 1 Bracket 2",
                                "machine.step 2 Pin 1", "pair.step 1 Block 1", "pair.step 2 Pin 1",
                                "rack.step 1 Bracket 3", "twins.step 1 Left 2"}));
  // Every solid of the bracket's geometry is described as the bracket's own file is: the
  // signature is taken under the solid's own pose, whatever its placements.
  const std::vector<std::string> bracket = IndexRows::column(
      db_,
      "SELECT DISTINCT e.value FROM solid_entries e JOIN solids s ON s.id = e.solid_id "
      "WHERE e.key = 'shconcat_signature' AND s.name IN ('Bracket', 'Left')");
  const std::vector<std::string> file =
      IndexRows::column(db_,
                        "SELECT e.value FROM entries e JOIN paths x ON x.part_id = e.part_id "
                        "WHERE e.key = 'shconcat_signature' AND x.path LIKE '%/bracket.step'");
  EXPECT_EQ(bracket, file);
  // A second run finds every file done.
  r = run({"index", "--per-solid", db_, "parts"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "5 unchanged, 0 failed; 5 parts in the index; 0 solids described, "
                       "7 in the index"))
      << r.err;
}

TEST_F(SolidsTool, SearchFindsASolidFromItsOwnFile) {
  ASSERT_EQ(run({"index", "--per-solid", db_, "parts"}).exitCode, 0);
  const std::string query = dir_.File("parts/bracket.step");

  ToolProcess::Result r = run({"search", "--among", "solids", "--json", "-k", "5", db_, query});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<json> lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  const json& hits = lines[0]["hits"];
  ASSERT_EQ(hits.size(), 5u);
  // The four solids of the bracket's geometry first, at no distance, then another one.
  std::vector<std::string> found;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(hits[i]["distance"].get<double>(), 0.0) << hits[i];
    const std::string path = hits[i]["path"];
    found.push_back(path.substr(path.rfind('/') + 1) + " " +
                    hits[i]["solid"]["name"].get<std::string>() + " " +
                    std::to_string(hits[i]["solid"]["instances"].get<int>()));
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"bracket.step Bracket 1", "machine.step Bracket 2",
                                             "rack.step Bracket 3", "twins.step Left 2"}));
  EXPECT_GT(hits[4]["distance"].get<double>(), 0.0);
  EXPECT_TRUE(hits[4].contains("solid"));

  // The default searches whole files only: the bracket's own file, then other files.
  r = run({"search", "--json", "-k", "5", db_, query});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  lines = jsonLines(r.out);
  ASSERT_EQ(lines[0]["hits"].size(), 5u);
  EXPECT_EQ(lines[0]["hits"][0]["path"], query);
  EXPECT_EQ(lines[0]["hits"][0]["distance"].get<double>(), 0.0);
  for (const json& hit : lines[0]["hits"]) EXPECT_FALSE(hit.contains("solid")) << hit;

  // Both together: the file before the solids at the same distance.
  r = run({"search", "--among", "all", "--json", "-k", "6", db_, query});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  lines = jsonLines(r.out);
  ASSERT_EQ(lines[0]["hits"].size(), 6u);
  EXPECT_FALSE(lines[0]["hits"][0].contains("solid"));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(lines[0]["hits"][i].contains("solid"));

  // The table names the solid beside its file.
  r = run({"search", "--among", "solids", "-k", "1", db_, dir_.File("parts/pair.step")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "/parts/bracket.step  [solid 1 \"Bracket\", 1 instance]\n")) << r.out;
}

TEST_F(SolidsTool, SignatureGivesTheWholeFileThenEachSolidWithItsPlacements) {
  ToolProcess::Result r = run({"signature", "--per-solid", "--json", dir_.File("parts/rack.step")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<json> lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["solids"], 1);
  EXPECT_FALSE(lines[0].contains("solid"));
  const json& solid = lines[1]["solid"];
  EXPECT_EQ(lines[1]["file"], dir_.File("parts/rack.step"));
  EXPECT_EQ(solid["position"], 1);
  EXPECT_EQ(solid["name"], "Bracket");
  ASSERT_EQ(solid["instances"], 3);
  const std::vector<std::vector<double>> expected = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
                                                     {1, 0, 0, 0, 1, 0, 0, 0, 1, 60, 0, 0},
                                                     {0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 80, 0}};
  for (std::size_t p = 0; p < 3; ++p) {
    const std::vector<double> got = solid["placements"][p];
    ASSERT_EQ(got.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(got[k], expected[p][k], 1e-9) << p << " " << k;
  }
  // The whole file holds three brackets: three times the solid's triangles.
  EXPECT_EQ(lines[0]["triangles"].get<int>(), 3 * lines[1]["triangles"].get<int>());

  // Without the option: the whole file alone, as before.
  r = run({"signature", "--json", dir_.File("parts/rack.step")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].contains("solids"));

  r = run({"signature", "--per-solid", dir_.File("parts/pair.step")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "pair.step: solid 1 \"Block\", 1 instance\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pair.step: solid 2 \"Pin\", 1 instance\n")) << r.out;
}

TEST_F(SolidsTool, FilesIndexedBeforeGetTheirSolidsAndAVersion5IndexIsUpgraded) {
  ASSERT_EQ(run({"index", db_, "parts"}).exitCode, 0);
  EXPECT_EQ(IndexRows::column(db_, "SELECT count(*) FROM solids"), std::vector<std::string>{"0"});
  // An index of the schema before solids: its parts kept, searched as files only.
  ASSERT_TRUE(
      IndexRows::execute(db_,
                         "DROP TABLE solid_entries; DROP TABLE solid_vectors; DROP TABLE solids; "
                         "DROP TABLE solid_files; PRAGMA user_version = 5"));
  const std::vector<std::string> parts =
      IndexRows::column(db_, "SELECT id || hash FROM parts ORDER BY id");
  ToolProcess::Result r =
      run({"search", "--among", "all", "--json", db_, dir_.File("parts/bracket.step")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<json> lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  for (const json& hit : lines[0]["hits"]) EXPECT_FALSE(hit.contains("solid"));
  EXPECT_EQ(IndexRows::column(db_, "PRAGMA user_version"), std::vector<std::string>{"5"});

  r = run({"index", "--per-solid", db_, "parts"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "5 unchanged, 0 failed; 5 parts in the index; 7 solids described"))
      << r.err;
  EXPECT_EQ(IndexRows::column(db_, "PRAGMA user_version"), std::vector<std::string>{"6"});
  EXPECT_EQ(IndexRows::column(db_, "SELECT id || hash FROM parts ORDER BY id"), parts);
  EXPECT_EQ(IndexRows::column(db_, "SELECT count(*) FROM solids"), std::vector<std::string>{"7"});
  // Indexing again without the option keeps them.
  ASSERT_EQ(run({"index", db_, "parts"}).exitCode, 0);
  EXPECT_EQ(IndexRows::column(db_, "SELECT count(*) FROM solids"), std::vector<std::string>{"7"});
}

}  // namespace
