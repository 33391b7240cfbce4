// Index files changed by another program (SQLite directly) to attack the loader: ids, lengths and
// values the index never writes itself. The loader must neither trust them for allocation nor
// hand them to the search.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "signature/PLMSimilarKeys.h"
#include "support/TempDir.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/SignatureIndex.h"

namespace varnex::cli {
namespace {

using varnex::testing::TempDir;

constexpr int kVersion = 418;

PartSignature part(const std::string& signature, const std::string& mirror) {
  PartSignature p;
  p.file = "part.stl";
  p.entries = {{PLMSimilarKeys::kSignature, signature},
               {PLMSimilarKeys::kSignatureMirror, mirror},
               {PLMSimilarKeys::kPrecondition, "10 4 2"}};
  return p;
}

void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "") << "\n"
      << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

// An index of parts 1..n at /p/<id>.stl; part i has the signature (i, 0, 1) and the mirror
// (0, i, 1), and so has its one solid, solid i, placed once.
std::string makeIndex(const TempDir& dir, int n) {
  const std::string db = dir.File("index.db");
  std::string error;
  auto index = SignatureIndex::open(db, true, error);
  EXPECT_TRUE(index) << error;
  for (int i = 1; i <= n; ++i) {
    const std::string v = std::to_string(i);
    EXPECT_EQ(
        index->add("h" + v, "/p/" + v + ".stl", part(v + " 0 1", "0 " + v + " 1"), kVersion, error),
        SignatureIndex::AddResult::Added)
        << error;
    SolidSignature solid;
    solid.name = "solid " + v;
    solid.placements = {SolidSignature::identity()};
    solid.signature = part(v + " 0 1", "0 " + v + " 1");
    EXPECT_TRUE(index->setSolids("h" + v, {solid}, error)) << error;
  }
  return db;
}

IndexVectors load(const std::string& db, bool withMirrors, std::string& error,
                  VectorRows kind = VectorRows::Files) {
  IndexVectors v;
  auto index = SignatureIndex::open(db, false, error);
  EXPECT_TRUE(index) << error;
  if (index) {
    EXPECT_TRUE(index->loadVectors(3, v, error, withMirrors, kind)) << error;
  }
  return v;
}

// sql written for the files' vectors, turned to the solids' when kind says so.
std::string forRows(std::string sql, VectorRows kind) {
  if (kind == VectorRows::Files) return sql;
  for (auto [from, to] :
       {std::pair<std::string, std::string>{"vectors", "solid_vectors"}, {"part_id", "solid_id"}}) {
    for (std::size_t at = 0; (at = sql.find(from, at)) != std::string::npos; at += to.size()) {
      sql.replace(at, from.size(), to);
    }
  }
  return sql;
}

// A part id anywhere in the int64 range: before, the largest one sized the arrays.
TEST(CraftedIndex, HugePartIdsAreLoadedWithoutSizingAnythingFromThem) {
  for (const char* id : {"9223372036854775807", "1099511627776", "-5"}) {
    SCOPED_TRACE(id);
    TempDir dir;
    const std::string db = makeIndex(dir, 3);
    exec(db, std::string("UPDATE parts SET id = ") + id + " WHERE id = 2;" +
                 "UPDATE vectors SET part_id = " + id + " WHERE part_id = 2;" +
                 "UPDATE paths SET part_id = " + id + " WHERE part_id = 2;" +
                 "UPDATE entries SET part_id = " + id + " WHERE part_id = 2;");
    std::string error;
    IndexVectors v;
    ASSERT_NO_THROW(v = load(db, true, error));
    ASSERT_EQ(v.ids.size(), 3u);
    EXPECT_EQ(std::count(v.ids.begin(), v.ids.end(), std::stoll(id)), 1);
    EXPECT_EQ(v.values.size(), 9u);
    EXPECT_LE(v.ids.capacity(), 3u);
    EXPECT_EQ(v.skipped, 0u);
  }
}

// Rows whose blobs do not fit the index's dimensions or hold values that are not numbers.
TEST(CraftedIndex, RowsThatBreakTheSchemaAreRefusedAndNamed) {
  const std::string nan = "x'0000c07f'";  // a float32 quiet NaN
  const std::string inf = "x'0000807f'";
  const std::string one = "x'0000803f'";
  struct Case {
    const char* name;
    std::string sql;  // run on the index of parts 1..3; part 2 is the one changed
    bool withMirrors;
    const char* reason;  // of part 2's problem
    bool refused;        // else loaded without its preconditions
  };
  const Case cases[] = {
      {"short signature", "UPDATE vectors SET signature = " + one + " WHERE part_id = 2", false,
       "its signature has 1 values, not 3", true},
      {"ragged signature",
       "UPDATE vectors SET signature = x'00000000000000000000000000' WHERE part_id = 2", false,
       "its signature has 13 bytes, not 3", true},
      {"NaN in the signature",
       "UPDATE vectors SET signature = " + one + "||" + nan + "||" + one + " WHERE part_id = 2",
       false, "its signature holds a value that is not finite", true},
      {"infinity in the signature",
       "UPDATE vectors SET signature = " + inf + "||" + one + "||" + one + " WHERE part_id = 2",
       false, "its signature holds a value that is not finite", true},
      {"long mirror, searched", "UPDATE vectors SET mirror = zeroblob(16) WHERE part_id = 2", false,
       "its mirror signature has 4 values, not 3", true},
      {"long mirror, compared", "UPDATE vectors SET mirror = zeroblob(16) WHERE part_id = 2", true,
       "its mirror signature has 4 values, not 3", true},
      {"NaN in the mirror",
       "UPDATE vectors SET mirror = " + nan + "||" + one + "||" + one + " WHERE part_id = 2", true,
       "its mirror signature holds a value that is not finite", true},
      {"ragged preconditions", "UPDATE vectors SET precondition = x'0000' WHERE part_id = 2", false,
       "its preconditions have 2 bytes, not 3", false},
      {"long preconditions", "UPDATE vectors SET precondition = zeroblob(400) WHERE part_id = 2",
       true, "its preconditions have 100 values, not 3", false},
  };
  // The solids' rows are held to the same checks as the files'.
  for (VectorRows kind : {VectorRows::Files, VectorRows::Solids}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (kind == VectorRows::Solids ? ", solids" : ", files"));
      TempDir dir;
      const std::string db = makeIndex(dir, 3);
      exec(db, forRows(c.sql, kind));
      std::string error;
      IndexVectors v = load(db, c.withMirrors, error, kind);
      ASSERT_EQ(v.problems.size(), 1u);
      EXPECT_EQ(v.problems[0].id, 2);
      EXPECT_EQ(v.problems[0].reason, c.reason);
      EXPECT_EQ(v.problems[0].refused, c.refused);
      EXPECT_EQ(v.skipped, c.refused ? 1u : 0u);
      EXPECT_EQ(v.withoutSizes, c.refused ? 0u : 1u);
      EXPECT_EQ(v.ids, c.refused ? (std::vector<std::int64_t>{1, 3})
                                 : (std::vector<std::int64_t>{1, 2, 3}));
      for (float f : v.values) EXPECT_TRUE(std::isfinite(f));
      EXPECT_EQ(v.values.size(), v.ids.size() * 3);
      if (c.withMirrors) {
        EXPECT_EQ(v.mirrors.size(), v.ids.size() * 3);
        EXPECT_EQ(v.hasMirror, std::vector<unsigned char>(v.ids.size(), 1));
        for (float f : v.mirrors) EXPECT_TRUE(std::isfinite(f));
      }
      // The others keep their preconditions; the changed row, when kept, has none.
      ASSERT_EQ(v.preconditionDimension, 3u);
      ASSERT_EQ(v.preconditions.size(), v.ids.size() * 3);
      EXPECT_EQ(v.preconditions[0], 10.0f);
      if (!c.refused) {
        EXPECT_TRUE(std::isnan(v.preconditions[3]));
      }
      auto index = SignatureIndex::open(db, false, error);
      ASSERT_TRUE(index) << error;
      if (kind == VectorRows::Files) {
        EXPECT_EQ(index->describe(v.problems[0]), "part 2 (/p/2.stl): " + std::string(c.reason));
      } else {
        EXPECT_EQ(index->describeSolid(v.problems[0]),
                  "solid 2 (/p/2.stl): " + std::string(c.reason));
      }
    }
  }
}

// A solid's placements as another program may have left them: never trusted, never handed on.
TEST(CraftedIndex, PlacementsThatAreNotWholeFinitePlacementsAreRefused) {
  const struct {
    const char* name;
    std::string blob;
    const char* reason;
  } cases[] = {
      {"empty", "x''", "solid 2: its placements have 0 bytes, not a multiple of 96"},
      {"ragged", "zeroblob(100)", "solid 2: its placements have 100 bytes, not a multiple of 96"},
      {"NaN", "zeroblob(88) || x'000000000000f87f'",
       "solid 2: a placement holds a value that is not finite"},
      {"infinity", "zeroblob(96) || zeroblob(88) || x'000000000000f07f'",
       "solid 2: a placement holds a value that is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string db = makeIndex(dir, 3);
    exec(db, "UPDATE solids SET placements = " + c.blob + " WHERE id = 2");
    std::string error;
    auto index = SignatureIndex::open(db, false, error);
    ASSERT_TRUE(index) << error;
    StoredSolid solid;
    EXPECT_FALSE(index->solidOf(2, solid, error));
    EXPECT_EQ(error, c.reason);
    std::vector<StoredSolid> all;
    EXPECT_FALSE(index->solidsOf(2, all, error));
    EXPECT_TRUE(index->solidOf(3, solid, error)) << error;
    EXPECT_EQ(solid.placements, (std::vector<SolidPlacement>{SolidSignature::identity()}));
  }
}

// One long precondition blob once made every row as long: a 7 MB file took gigabytes.
TEST(CraftedIndex, OneLongPreconditionDoesNotSetTheRowLength) {
  struct Case {
    const char* name;
    std::string sql;
    std::size_t dimension;  // the precondition length loaded
    std::int64_t firstNoted;
  };
  const Case cases[] = {
      {"among rows with preconditions",
       "UPDATE vectors SET precondition = zeroblob(4000000) WHERE part_id = 7", 3, 7},
      {"among rows without any",
       "UPDATE vectors SET precondition = NULL;"
       "UPDATE vectors SET precondition = zeroblob(4000000) WHERE part_id = 7",
       0, 7},
      {"among ragged ones",
       "UPDATE vectors SET precondition = x'00';"
       "UPDATE vectors SET precondition = zeroblob(4000000) WHERE part_id = 7",
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string db = makeIndex(dir, 40);
    exec(db, c.sql);
    std::string error;
    IndexVectors v = load(db, false, error);
    ASSERT_EQ(v.ids.size(), 40u);
    EXPECT_EQ(v.preconditionDimension, c.dimension);
    EXPECT_EQ(v.preconditions.size(), 40 * c.dimension);
    EXPECT_LE(v.preconditions.capacity(), 40 * c.dimension);
    ASSERT_FALSE(v.problems.empty());
    EXPECT_EQ(v.problems[0].id, c.firstNoted);
  }
}

// NaN rows once compared as neither nearer nor farther and pushed the exact match far down.
TEST(CraftedIndex, RowsOfNaNsDoNotReachTheSearch) {
  TempDir dir;
  const std::string db = makeIndex(dir, 3);
  std::string sql;
  for (int id = 100; id < 400; ++id) {
    const std::string v = std::to_string(id);
    sql += "INSERT INTO parts (id, hash, triangles, result) VALUES (" + v + ", 'n" + v +
           "', 0, 0);INSERT INTO paths VALUES ('/p/nan" + v + ".stl', " + v +
           ");INSERT INTO vectors (part_id, signature) VALUES (" + v +
           ", x'0000c07f0000c07f0000c07f');";
  }
  exec(db, sql);
  std::string error;
  IndexVectors v = load(db, false, error);
  EXPECT_EQ(v.ids, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(v.skipped, 300u);
  EXPECT_EQ(v.problems.size(), IndexVectors::kReportedProblems);
  const float query[] = {2, 0, 1};
  SearchQuery q;
  q.signature = query;
  q.k = 2;
  q.shapeOnly = true;
  const auto hits = SearchEngine(std::move(v)).search(q);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].id, 2);
  EXPECT_EQ(hits[0].distance, 0.0f);
}

}  // namespace
}  // namespace varnex::cli
