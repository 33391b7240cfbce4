// `varnex index --thumbnails`: a picture stored per part, drawn from the signature's import, and
// the upgrade of an index made before pictures were stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/varnex/IndexRows.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"

namespace {

using varnex::testing::TempDir;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Three different parts under parts/ and a byte copy of the first.
void writeParts(const TempDir& dir) {
  dir.Write("parts/box.stl", PartFiles::binaryStl(PartFiles::box(10, 6, 2)));
  dir.Write("parts/ell.stl", PartFiles::binaryStl(PartFiles::lShape(12, 9, 2, 5)));
  dir.Write("parts/flat.stl", PartFiles::binaryStl(PartFiles::box(20, 20, 1, 2)));
  // Same arguments as parts/box.stl, so the same bytes: the index keeps one part with two paths.
  // Four files therefore make three parts, the numbers the tests below count on.
  dir.Write("parts/copy/box.stl", PartFiles::binaryStl(PartFiles::box(10, 6, 2)));
}

// What `varnex thumbnail FILE -o -` draws for the file.
std::string thumbnailOf(const TempDir& dir, const std::string& file) {
  // With "-o -" the picture goes to standard output, so r.out holds the PNG's bytes and can be
  // compared directly with a blob read from the index.
  ToolProcess::Result r = ToolProcess::run({"thumbnail", file, "-o", "-"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// Ends at the equals sign: callers append the path as a quoted SQL literal. The join through paths
// gives one row per path, so a part is found by whichever of its files is named.
const std::string kPictureOfPath =
    "SELECT t.png FROM thumbnails t JOIN paths p ON p.part_id = t.part_id WHERE p.path = ";

TEST(ThumbnailIndex, StoresThePictureOfEachPartAsTheThumbnailCommandDrawsIt) {
  TempDir dir;
  writeParts(dir);
  const std::string db = dir.File("index.db");
  ToolProcess::Result r = ToolProcess::run({"index", "--thumbnails", db, "parts"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(IndexRows::column(db, "SELECT count(*) FROM parts"), std::vector<std::string>{"3"});
  EXPECT_EQ(IndexRows::column(db, "SELECT count(*) FROM thumbnails"),
            std::vector<std::string>{"3"});
  for (const char* name : {"box.stl", "ell.stl", "flat.stl"}) {
    const std::string file = dir.File(std::string("parts/") + name);
    const std::vector<std::string> stored =
        IndexRows::column(db, kPictureOfPath + "'" + file + "'");
    // The folder was given as the relative "parts", but the row is looked up by the path dir.File
    // gives. Exactly one row shows that this is the form the index stores, and it makes stored[0]
    // valid below.
    ASSERT_EQ(stored.size(), 1u) << name;
    EXPECT_EQ(stored[0].substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    EXPECT_EQ(stored[0], thumbnailOf(dir, file)) << name;
  }
}

TEST(ThumbnailIndex, PartsIndexedWithoutPicturesGetThemWhenIndexedAgainWithTheOption) {
  TempDir dir;
  writeParts(dir);
  const std::string db = dir.File("index.db");
  ToolProcess::Result r = ToolProcess::run({"index", db, "parts"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(IndexRows::column(db, "SELECT count(*) FROM thumbnails"),
            std::vector<std::string>{"0"});
  // A snapshot of the descriptor entries, one string per row in a fixed order, compared again at
  // the end to show that drawing pictures later leaves the descriptions alone.
  const std::vector<std::string> entries = IndexRows::column(
      db, "SELECT part_id || key || value FROM entries ORDER BY part_id, position");

  // Only one folder again: only its part is drawn.
  r = ToolProcess::run({"index", "--thumbnails", db, "parts/copy"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // copy/box.stl is already indexed as a path of the box's part, so nothing is added or updated.
  // Being unchanged must still not keep the part from getting its missing picture.
  EXPECT_TRUE(contains(r.err, "0 added, 0 updated, 0 moved, 0 removed, 1 unchanged")) << r.err;
  EXPECT_EQ(IndexRows::column(db, "SELECT count(*) FROM thumbnails"),
            std::vector<std::string>{"1"});

  r = ToolProcess::run({"index", "--thumbnails", db, "parts"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Four files are unchanged but three pictures result: the box was drawn through its copy in the
  // run before, so the L-shape and the flat box are what was still missing.
  EXPECT_TRUE(contains(r.err, "4 unchanged, 0 failed")) << r.err;
  EXPECT_EQ(IndexRows::column(db, "SELECT count(*) FROM thumbnails"),
            std::vector<std::string>{"3"});
  const std::string flat = dir.File("parts/flat.stl");
  EXPECT_EQ(IndexRows::column(db, kPictureOfPath + "'" + flat + "'"),
            std::vector<std::string>{thumbnailOf(dir, flat)});
  // Drawing touched nothing else.
  EXPECT_EQ(IndexRows::column(
                db, "SELECT part_id || key || value FROM entries ORDER BY part_id, position"),
            entries);
}

TEST(ThumbnailIndex, AChangedFileGetsThePictureOfItsNewBytesAndTheOldPartsGoes) {
  TempDir dir;
  writeParts(dir);
  const std::string db = dir.File("index.db");
  ASSERT_EQ(ToolProcess::run({"index", "--thumbnails", db, "parts"}, dir.Path()).exitCode, 0);
  // The same path with other bytes: the path has to move to a new part, and the old part loses its
  // last file.
  const std::string flat =
      dir.Write("parts/flat.stl", PartFiles::binaryStl(PartFiles::box(3, 3, 9)));
  ToolProcess::Result r = ToolProcess::run({"index", "--thumbnails", db, "parts"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Still three, as one picture came and one went. The count alone could hide a leftover picture
  // beside a missing one, hence the query for orphans that follows.
  EXPECT_EQ(IndexRows::column(db, "SELECT count(*) FROM thumbnails"),
            std::vector<std::string>{"3"});
  // No picture is left to a part that went.
  EXPECT_EQ(
      IndexRows::column(db,
                        "SELECT count(*) FROM thumbnails WHERE part_id NOT IN (SELECT id FROM "
                        "parts)"),
      std::vector<std::string>{"0"});
  EXPECT_EQ(IndexRows::column(db, kPictureOfPath + "'" + flat + "'"),
            std::vector<std::string>{thumbnailOf(dir, flat)});
}

TEST(ThumbnailIndex, AnIndexOfSchemaVersion3IsReadAsItIsAndUpgradedKeepingEverything) {
  TempDir dir;
  writeParts(dir);
  const std::string db = dir.File("index.db");
  ASSERT_EQ(ToolProcess::run({"index", db, "parts"}, dir.Path()).exitCode, 0);
  // Turns a current index into one of version 3 by dropping the tables which that version lacks
  // and setting the version number, so no old database file has to be kept with the tests.
  ASSERT_TRUE(IndexRows::execute(
      db,
      "DROP TABLE thumbnails; DROP TABLE failures; DROP TABLE solid_entries; DROP "
      "TABLE solid_vectors; DROP TABLE solids; DROP TABLE solid_files; "
      "PRAGMA user_version = 3"));
  // The columns of parts, paths and vectors in one string, with hex() making the blobs comparable
  // as text. The subquery orders by path so that the string can be compared before and after the
  // upgrade; the box's part appears twice, once for each path.
  const std::vector<std::string> everything = IndexRows::column(
      db,
      "SELECT group_concat(x, '|') FROM (SELECT p.id || p.hash || p.triangles || p.result || "
      "p.specs_version || p.code || x.path || hex(v.signature) || hex(v.precondition) || "
      "hex(v.mirror) AS x FROM parts p JOIN paths x ON x.part_id = p.id JOIN vectors v ON "
      "v.part_id = p.id ORDER BY x.path)");
  const std::vector<std::string> entries = IndexRows::column(
      db, "SELECT part_id || key || value FROM entries ORDER BY part_id, position");

  // Readers take it as it is, without pictures, and do not change it.
  const std::string box = dir.File("parts/box.stl");
  ToolProcess::Result r = ToolProcess::run({"search", db, box}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, box)) << r.out;
  // Still 3 after a search: reading must not upgrade the index. The indexing run below is what
  // raises it to 6.
  EXPECT_EQ(IndexRows::column(db, "PRAGMA user_version"), std::vector<std::string>{"3"});

  r = ToolProcess::run({"index", "--thumbnails", db, "parts"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "0 added, 0 updated, 0 moved, 0 removed, 4 unchanged")) << r.err;
  EXPECT_EQ(IndexRows::column(db, "PRAGMA user_version"), std::vector<std::string>{"6"});
  EXPECT_EQ(
      IndexRows::column(db,
                        "SELECT group_concat(x, '|') FROM (SELECT p.id || p.hash || p.triangles || "
                        "p.result || p.specs_version || p.code || x.path || hex(v.signature) || "
                        "hex(v.precondition) || hex(v.mirror) AS x FROM parts p JOIN paths x ON "
                        "x.part_id = p.id JOIN vectors v ON v.part_id = p.id ORDER BY x.path)"),
      everything);
  EXPECT_EQ(IndexRows::column(
                db, "SELECT part_id || key || value FROM entries ORDER BY part_id, position"),
            entries);
  // The files were reported as unchanged, yet the upgraded index has a picture for each of its
  // three parts.
  EXPECT_EQ(IndexRows::column(db, "SELECT count(*) FROM thumbnails"),
            std::vector<std::string>{"3"});
}

}  // namespace
