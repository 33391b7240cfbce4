// The index command's summary when the index cannot be counted at the end of a run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"
#include "tools/varnex/ToolProcess.h"

using varnex::testing::TempDir;

namespace {

bool exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::int64_t scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    value = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  return value;
}

// An index whose parts can be read by hash but not counted: counting uses the smallest index of
// the parts table, here one on the triangle counts, whose only page is overwritten with garbage.
void makeUncountableIndex(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_TRUE(exec(db,
                   "CREATE TABLE parts (id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE,"
                   " path TEXT NOT NULL, triangles INTEGER NOT NULL, result INTEGER NOT NULL);"
                   "CREATE TABLE entries (part_id INTEGER NOT NULL, position INTEGER NOT NULL,"
                   " key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (part_id, position))"
                   " WITHOUT ROWID;"
                   "CREATE TABLE vectors (part_id INTEGER PRIMARY KEY, signature BLOB NOT NULL,"
                   " precondition BLOB);"
                   "CREATE INDEX parts_by_triangles ON parts (triangles);"
                   "INSERT INTO parts VALUES (1, 'ab', 'a.stl', 12, 0);"
                   "PRAGMA user_version = 1;"))
      << sqlite3_errmsg(db);
  const std::int64_t pageSize = scalar(db, "PRAGMA page_size");
  const std::int64_t root =
      scalar(db, "SELECT rootpage FROM sqlite_master WHERE name = 'parts_by_triangles'");
  sqlite3_close(db);
  ASSERT_GT(pageSize, 0);
  ASSERT_GT(root, 1);

  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>((root - 1) * pageSize));
  const std::string garbage(static_cast<std::size_t>(pageSize), '\xff');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  ASSERT_TRUE(file.good());
}

TEST(IndexCount, AFailedCountIsReportedInsteadOfANegativeTotal) {
  TempDir dir;
  const std::string db = dir.File("broken.db");
  makeUncountableIndex(db);
  std::filesystem::create_directories(dir.File("empty"));

  auto r = ToolProcess::run({"index", db, dir.File("empty")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("cannot count the parts"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("-1 parts"), std::string::npos) << r.err;
  // The summary still comes, without a total (the stored part cannot be described again here:
  // its file is gone and the damaged index cannot drop it, so it counts as failed).
  EXPECT_NE(r.err.find("0 added, 0 updated, 0 moved, "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("parts in the index"), std::string::npos) << r.err;
}

TEST(IndexCount, AnIntactIndexGivesItsTotal) {
  TempDir dir;
  const std::string db = dir.File("good.db");
  std::filesystem::create_directories(dir.File("empty"));

  auto r = ToolProcess::run({"index", db, dir.File("empty")}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("; 0 parts in the index"), std::string::npos) << r.err;
}

}  // namespace
