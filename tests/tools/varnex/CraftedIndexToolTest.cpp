// The built tool on index files changed by another program to attack it: search and duplicates
// must still answer, or refuse, with a message naming what is wrong, never abort.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/TempDir.h"
#include "tools/varnex/ToolProcess.h"

namespace {

using varnex::testing::TempDir;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The first column of the first row of a query, as text ("" when there is none).
std::string value(const std::string& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  std::string out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_open(db.c_str(), &raw) == SQLITE_OK &&
      sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s, 0);
    out = t ? reinterpret_cast<const char*>(t) : "";
  }
  sqlite3_finalize(s);
  sqlite3_close(raw);
  return out;
}

void execute(const std::string& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  char* message = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(raw);
}

// An index of three sample parts, for one case to change.
struct SampleIndex {
  void build() {
    std::filesystem::create_directories(dir.File("parts"));
    for (const char* s : {"bracket.stl", "bracket-mirror.stl", "flange.stl"}) {
      std::filesystem::copy_file(std::string(VARNEX_SAMPLES) + "/" + s,
                                 dir.File(std::string("parts/") + s));
    }
    db = dir.File("index.db");
    auto r = ToolProcess::run({"index", db, dir.File("parts")}, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    flange = value(db, "SELECT part_id FROM paths WHERE path LIKE '%/flange.stl'");
    bracket = value(db, "SELECT part_id FROM paths WHERE path LIKE '%/bracket.stl'");
    ASSERT_FALSE(flange.empty());
    ASSERT_FALSE(bracket.empty());
    dimension = std::stoul(value(db, "SELECT length(signature) / 4 FROM vectors LIMIT 1"));
  }

  TempDir dir;
  std::string db;
  std::string flange;
  std::string bracket;
  std::size_t dimension = 0;
};

TEST(CraftedIndexTool, SearchFindsThePartItselfFirstAndNamesTheRowsItRefuses) {
  struct Case {
    const char* name;
    std::function<std::string(const SampleIndex&)> sql;
    std::function<std::string(const SampleIndex&)> warning;  // on standard error
  };
  const std::string kHuge = "9223372036854775807";
  const Case cases[] = {
      // Once an uncaught length_error: the arrays were sized from the largest id.
      {"huge part id",
       [&](const SampleIndex& t) {
         std::string sql;
         for (const char* table : {"vectors", "paths", "entries"}) {
           sql += std::string("UPDATE ") + table + " SET part_id = " + kHuge +
                  " WHERE part_id = " + t.flange + ";";
         }
         return sql + "UPDATE parts SET id = " + kHuge + " WHERE id = " + t.flange + ";";
       },
       [](const SampleIndex&) { return std::string(); }},
      // Once gigabytes: every row was padded to the longest precondition.
      {"oversized preconditions",
       [](const SampleIndex& t) {
         return "UPDATE vectors SET precondition = zeroblob(7000000) WHERE part_id = " + t.bracket;
       },
       [](const SampleIndex& t) {
         return "warning: part " + t.bracket + " (" + t.dir.File("parts/bracket.stl") +
                "): its preconditions have 1750000 values, not ";
       }},
      // Once ahead of the exact match: NaN distances are neither nearer nor farther, so NaN rows
      // met first held the best places.
      {"rows of NaNs",
       [](const SampleIndex& t) {
         std::string nan = "x'";
         for (std::size_t i = 0; i < t.dimension; ++i) nan += "0000c07f";
         nan += "'";
         std::string sql;
         for (int id = -700; id < 0; ++id) {
           const std::string v = std::to_string(id);
           sql +=
               "INSERT INTO parts (id, hash, triangles, result, specs_version, code) "
               "SELECT " +
               v + ", 'n" + v +
               "', triangles, result, specs_version, code FROM parts "
               "WHERE id = " +
               t.flange + ";INSERT INTO paths VALUES ('/nan/" + v + ".stl', " + v +
               ");INSERT INTO vectors (part_id, signature) VALUES (" + v + ", " + nan + ");";
         }
         return sql;
       },
       [](const SampleIndex&) {
         return std::string(
             "warning: part -700 (/nan/-700.stl): its signature holds a value that is not "
             "finite");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleIndex t;
    ASSERT_NO_FATAL_FAILURE(t.build());
    execute(t.db, c.sql(t));
    auto r =
        ToolProcess::run({"search", "-k", "2", t.db, t.dir.File("parts/flange.stl")}, t.dir.Path());
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Rank 1 is the part itself at distance 0 (score 100), whatever the rows around it hold.
    const std::string first = "  1  0.000000  100.0  0.000000  ";
    const std::size_t at = r.out.find(first);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(contains(line, "  direct  " + t.dir.File("parts/flange.stl"))) << line;
    EXPECT_TRUE(contains(r.err, c.warning(t))) << r.err;
    r = ToolProcess::run({"duplicates", t.db}, t.dir.Path());
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "unexpected failure")) << r.err;
    EXPECT_TRUE(contains(r.err, c.warning(t))) << r.err;
  }
}

}  // namespace
