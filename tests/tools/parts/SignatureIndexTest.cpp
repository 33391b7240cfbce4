/*
 * Exercises a SQLite-backed index of part signatures through database files in temporary
 * directories. Parts built by part(), coded() and solidOf() go in through add, replace or
 * setSolids and come back as entries, vectors, paths or solids, which are compared with what went
 * in. A part is added under its content hash but read, replaced and removed by a numeric id;
 * several tests rely on a fresh index numbering its parts from 1. Files of older schemas or
 * foreign content are made with exec(), which works on its own SQLite connection and closes it
 * before the index opens the file.
 */
#include "tools/parts/SignatureIndex.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <unordered_set>
#include <vector>

#include "signature/PLMSimilarKeys.h"
#include "support/TempDir.h"

namespace varnex::cli {
namespace {

using varnex::testing::TempDir;

// The specification version the parts below are described with.
constexpr int kVersion = 418;

// The signature text serves twice, as the value of one descriptor and as the concatenation the
// index reads its vector from. Entry order matters: one test erases the concatenation by its
// position 3, and the round-trip tests compare the whole list in order.
PartSignature part(const std::string& signature, const std::string& precond = "10 4 2") {
  PartSignature p;
  p.file = "part.stl";
  p.entries = {{PLMSimilarKeys::kTriangleCount, "12"},
               {"SDD_2016_precond", "1 2"},
               {"SDD_2016", signature},
               {PLMSimilarKeys::kSignature, signature},
               {PLMSimilarKeys::kPrecondition, precond},
               {PLMSimilarKeys::kShapeHashKey, "abc"}};
  return p;
}

// Creates the file if it does not exist, as sqlite3_open does. A failed ASSERT here leaves this
// helper only, so the calling test still runs on.
void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  // EXPECT rather than ASSERT, so that a failing statement still reaches the free and the close
  // below. The message stays null on success, which sqlite3_free accepts.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

TEST(SignatureIndex, StoresAPartAndReadsItBackAfterReopening) {
  TempDir dir;
  std::string db = dir.File("index.db");
  // Paths are data: quotes and SQL in them must come back unchanged.
  const std::string path = "/parts/o'brien\"; DROP TABLE parts; --/bracket é.stl";
  {
    // The writing index lives in this inner scope, so it is closed before the file is opened
    // again; what is read below comes from the file, not from the writer's memory.
    std::string error;
    auto index = SignatureIndex::open(db, true, error);
    ASSERT_TRUE(index) << error;
    EXPECT_EQ(index->add("h1", path, part("0.25 -0.25 0.5"), kVersion, error),
              SignatureIndex::AddResult::Added)
        << error;
  }
  std::string error;
  auto index = SignatureIndex::open(db, false, error);
  ASSERT_TRUE(index) << error;
  EXPECT_EQ(index->count(error), 1);
  IndexVectors v;
  // The first argument is the signature length to load, here the three values of the stored text.
  ASSERT_TRUE(index->loadVectors(3, v, error)) << error;
  ASSERT_EQ(v.ids.size(), 1u);
  // Exact comparison of floats works because 0.25, -0.25 and 0.5 are all representable in binary
  // without rounding.
  EXPECT_EQ(v.values, (std::vector<float>{0.25f, -0.25f, 0.5f}));
  EXPECT_EQ(v.preconditionDimension, 3u);
  EXPECT_EQ(v.preconditions, (std::vector<float>{10, 4, 2}));
  std::string stored;
  ASSERT_TRUE(index->pathOf(v.ids[0], stored, error)) << error;
  EXPECT_EQ(stored, path);
  PartSignature back;
  ASSERT_TRUE(index->entriesOf(v.ids[0], back, error)) << error;
  EXPECT_EQ(back.entries, part("0.25 -0.25 0.5").entries);
  std::unordered_set<std::string> hashes;
  ASSERT_TRUE(index->hashes(hashes, error));
  EXPECT_EQ(hashes, (std::unordered_set<std::string>{"h1"}));
  // Read-only means read-only.
  EXPECT_EQ(index->add("h2", "x", part("1"), kVersion, error), SignatureIndex::AddResult::Failed);
}

TEST(SignatureIndex, SameContentHashIsStoredOnce) {
  TempDir dir;
  std::string error;
  auto index = SignatureIndex::open(dir.File("i.db"), true, error);
  ASSERT_TRUE(index) << error;
  EXPECT_EQ(index->add("same", "a.stl", part("1 0"), kVersion, error),
            SignatureIndex::AddResult::Added);
  // Path and signature both differ from the first call; the equal hash alone makes this the same
  // part.
  EXPECT_EQ(index->add("same", "b.stl", part("0 1"), kVersion, error),
            SignatureIndex::AddResult::AlreadyIndexed);
  EXPECT_EQ(index->count(error), 1);
  IndexVectors v;
  ASSERT_TRUE(index->loadVectors(2, v, error));
  EXPECT_EQ(v.values, (std::vector<float>{1, 0}));  // the first one stays
  // The index is still usable for new parts after the refused one.
  EXPECT_EQ(index->add("other", "c.stl", part("0 1"), kVersion, error),
            SignatureIndex::AddResult::Added);
  EXPECT_EQ(index->count(error), 2);
}

TEST(SignatureIndex, PartWithoutUsableSignatureStoresNothing) {
  struct Case {
    const char* name;
    PartSignature part;
  };
  PartSignature missing = part("1");
  // The descriptor entry before it still holds the same text, so the case shows that a descriptor
  // does not stand in for a missing concatenation.
  missing.entries.erase(missing.entries.begin() + 3);  // no shconcat_signature
  Case cases[] = {{"missing", missing},
                  {"empty", part("")},
                  {"not numbers", part("1 x 2")},
                  {"non-finite", part("1 nan")}};
  TempDir dir;
  std::string error;
  auto index = SignatureIndex::open(dir.File("i.db"), true, error);
  ASSERT_TRUE(index) << error;
  for (const Case& c : cases) {
    // Without clearing, the message of the previous case would satisfy the check below even if
    // this failure gave none.
    error.clear();
    // The case name doubles as the content hash, so no case can be turned away as a duplicate of
    // another.
    EXPECT_EQ(index->add(c.name, "p.stl", c.part, kVersion, error),
              SignatureIndex::AddResult::Failed)
        << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // Counted once after the four refusals, so a row left behind by any of them would show here. The
  // add that follows proves that the failures did not leave the index unable to write.
  EXPECT_EQ(index->count(error), 0);
  EXPECT_EQ(index->add("ok", "p.stl", part("1 2"), kVersion, error),
            SignatureIndex::AddResult::Added);
}

TEST(SignatureIndex, UnreadablePreconditionsStillIndexThePart) {
  TempDir dir;
  std::string error;
  auto index = SignatureIndex::open(dir.File("i.db"), true, error);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->add("a", "a.stl", part("1 2", "junk"), kVersion, error),
            SignatureIndex::AddResult::Added);
  ASSERT_EQ(index->add("b", "b.stl", part("3 4", "5 6 7 8"), kVersion, error),
            SignatureIndex::AddResult::Added);
  IndexVectors v;
  ASSERT_TRUE(index->loadVectors(2, v, error));
  // The dimension comes from the part whose preconditions could be read, \"5 6 7 8\", although
  // that part was added second.
  ASSERT_EQ(v.preconditionDimension, 4u);
  EXPECT_TRUE(std::isnan(v.preconditions[0]));  // padded for the part that has none
  // The preconditions are one flat array with a row of 4 per part: row 0 takes indices 0 to 3 and
  // is padding, so the second part starts at 1 * 4 = 4.
  EXPECT_EQ(v.preconditions[4], 5.0f);
}

TEST(SignatureIndex, LoadSkipsSignaturesOfAnotherLength) {
  TempDir dir;
  std::string error;
  auto index = SignatureIndex::open(dir.File("i.db"), true, error);
  ASSERT_TRUE(index);
  index->add("a", "a", part("1 2 3"), kVersion, error);
  index->add("b", "b", part("1 2"), kVersion, error);
  index->add("c", "c", part("4 5 6"), kVersion, error);
  IndexVectors v;
  ASSERT_TRUE(index->loadVectors(3, v, error));
  EXPECT_EQ(v.ids.size(), 2u);
  EXPECT_EQ(v.skipped, 1u);
  // The values are packed without a gap for the skipped part: row 0 is part a and row 1 is part c.
  // A row number therefore has to be turned into a part through ids, not by counting the parts
  // added.
  EXPECT_EQ(v.values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(SignatureIndex, RefusesFilesThatAreNotIndexesOfThisSchema) {
  struct Case {
    const char* name;
    bool writable;
    std::string setup;   // SQL run on a fresh database first; "junk" writes bytes instead
    const char* reason;  // part of the error
  };
  // The newer schema has a parts table, as an index does, and is expected to be refused for its
  // version number; the foreign file has no such table and is refused as no index at all.
  const Case cases[] = {
      {"junk bytes", true, "junk", "not a database"},
      {"foreign tables", true, "CREATE TABLE t(x);", "not a varnex index"},
      {"newer schema", true,
       "CREATE TABLE parts(id INTEGER PRIMARY KEY); PRAGMA user_version = 99;", "version 99"},
      {"empty, read-only", false, "PRAGMA user_version = 0;", "not a varnex index"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string db = dir.File("x.db");
    if (c.setup == "junk") {
      // SQLite does not look at a file's header until it first reads from it, so opening these
      // bytes succeeds at first and the error only comes with the first statement. That makes this
      // case different from a file that cannot be opened.
      dir.Write("x.db", std::string(4096, '\x5a'));
    } else {
      exec(db, c.setup);
    }
    std::string error;
    EXPECT_FALSE(SignatureIndex::open(db, c.writable, error)) << c.name;
    // The reason is checked as well as the refusal, so a case cannot pass by being turned down on
    // other grounds.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(SignatureIndex, MissingFileIsNotCreatedReadOnly) {
  TempDir dir;
  std::string error;
  // A plain sqlite3_open would create the file and succeed, so read-only mode needs an open that
  // does not create.
  EXPECT_FALSE(SignatureIndex::open(dir.File("none.db"), false, error));
  EXPECT_FALSE(error.empty());
}

TEST(SignatureIndex, SchemaVersionIsRecorded) {
  TempDir dir;
  std::string db = dir.File("i.db");
  std::string error;
  // The returned index is a temporary that is destroyed within this statement, so it is closed
  // before the raw connection below opens the file.
  ASSERT_TRUE(SignatureIndex::open(db, true, error));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), SignatureIndex::kSchemaVersion);
  sqlite3_finalize(s);
  // WAL mode is stored in the database file itself, unlike most journal modes, so a new connection
  // reports what the index set.
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  // The text belongs to the statement and is gone after sqlite3_finalize, so it has to be compared
  // first.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
  sqlite3_finalize(s);
  sqlite3_close(raw);
}

// A part whose signature names its descriptor codes.
PartSignature coded(const std::string& signature, const std::string& code) {
  PartSignature p = part(signature);
  // Appended at the end, which leaves the positions of the entries from part() as they are.
  p.entries.emplace_back(PLMSimilarKeys::kCode, code);
  return p;
}

TEST(SignatureIndex, KnowsWhichSpecificationEachPartWasDescribedWith) {
  TempDir dir;
  std::string error;
  auto index = SignatureIndex::open(dir.File("i.db"), true, error);
  ASSERT_TRUE(index) << error;
  ASSERT_EQ(index->add("a", "a.stl", coded("1 0", "A1"), 417, error),
            SignatureIndex::AddResult::Added);
  ASSERT_EQ(index->add("b", "b.stl", coded("0 1", "A1"), kVersion, error),
            SignatureIndex::AddResult::Added);
  ASSERT_EQ(index->add("c", "c.stl", coded("1 1", "A2"), kVersion, error),
            SignatureIndex::AddResult::Added);
  ASSERT_EQ(index->add("d", "d.stl", part("2 2"), kVersion, error),  // no code: stored empty
            SignatureIndex::AddResult::Added);
  std::vector<SpecificationCount> counts;
  ASSERT_TRUE(index->specifications(counts, error)) << error;
  ASSERT_EQ(counts.size(), 4u);
  // The counts are ordered by version and then by code, not by insertion: part d was added last,
  // but its empty code sorts before A1 and A2 of the same version, so it comes second.
  EXPECT_EQ(counts[0].specification, (SpecificationId{417, "A1"}));
  EXPECT_EQ(counts[1].specification, (SpecificationId{kVersion, ""}));
  EXPECT_EQ(counts[2].specification, (SpecificationId{kVersion, "A1"}));
  EXPECT_EQ(counts[3].specification, (SpecificationId{kVersion, "A2"}));
  for (const SpecificationCount& c : counts) EXPECT_EQ(c.parts, 1);

  // Another version or another code is another specification.
  std::vector<StoredPart> outdated;
  // Both halves must match to be left out. Part a has code A1 but version 417, part c has version
  // 418 but code A2, and part d has no code; only part b agrees on both.
  ASSERT_TRUE(index->partsNotDescribedWith({kVersion, "A1"}, outdated, error)) << error;
  ASSERT_EQ(outdated.size(), 3u);
  EXPECT_EQ(outdated[0].hash, "a");
  EXPECT_EQ(outdated[0].path, "a.stl");
  EXPECT_EQ(outdated[0].specification, (SpecificationId{417, "A1"}));
  EXPECT_EQ(outdated[1].hash, "c");
  EXPECT_EQ(outdated[2].hash, "d");
}

TEST(SignatureIndex, ReplaceAndRemoveChangeOnlyTheirPart) {
  TempDir dir;
  std::string error;
  auto index = SignatureIndex::open(dir.File("i.db"), true, error);
  ASSERT_TRUE(index) << error;
  ASSERT_EQ(index->add("a", "a.stl", coded("1 0", "A1"), 417, error),
            SignatureIndex::AddResult::Added);
  ASSERT_EQ(index->add("b", "b.stl", coded("0 1", "A1"), 417, error),
            SignatureIndex::AddResult::Added);
  const PartSignature again = coded("0.5 0.5", "A2");
  // The first argument is the part's id: a was added first to a fresh index and is 1, b is 2.
  ASSERT_TRUE(index->replace(1, again, kVersion, error)) << error;
  PartSignature back;
  ASSERT_TRUE(index->entriesOf(1, back, error)) << error;
  EXPECT_EQ(back.entries, again.entries);
  IndexVectors v;
  ASSERT_TRUE(index->loadVectors(2, v, error)) << error;
  // A replaced part keeps its id and its place in the load order; only its vector changes, from 1
  // 0 to 0.5 0.5.
  EXPECT_EQ(v.ids, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(v.values, (std::vector<float>{0.5f, 0.5f, 0, 1}));
  std::vector<StoredPart> outdated;
  // Replacing also updated the stored specification, so part 1 now matches and only part 2, still
  // at version 417 with A1, is reported.
  ASSERT_TRUE(index->partsNotDescribedWith({kVersion, "A2"}, outdated, error)) << error;
  ASSERT_EQ(outdated.size(), 1u);
  EXPECT_EQ(outdated[0].id, 2);
  // A part without a usable signature replaces nothing.
  EXPECT_FALSE(index->replace(2, part("x"), kVersion, error));
  EXPECT_FALSE(error.empty());
  // The failed replacement must leave the old entries whole, so the signature has to be checked
  // before anything is deleted, or the change rolled back.
  ASSERT_TRUE(index->entriesOf(2, back, error));
  EXPECT_EQ(back.entries, coded("0 1", "A1").entries);
  EXPECT_FALSE(index->replace(9, again, kVersion, error));
  EXPECT_NE(error.find("no part 9"), std::string::npos) << error;

  ASSERT_TRUE(index->remove(1, error)) << error;
  EXPECT_EQ(index->count(error), 1);
  // Asking for an id that is gone succeeds with no entries. Since back still held the entries of
  // part 2, this also shows that the call empties its output before filling it.
  ASSERT_TRUE(index->entriesOf(1, back, error));
  EXPECT_TRUE(back.entries.empty());
  ASSERT_TRUE(index->loadVectors(2, v, error)) << error;
  // The same holds for loadVectors: v already held ids 1 and 2, and the new result replaces them
  // instead of being added.
  EXPECT_EQ(v.ids, (std::vector<std::int64_t>{2}));
}

TEST(SignatureIndex, SchemaVersion1IsUpgradedForWritingAndRefusedForReading) {
  TempDir dir;
  const std::string db = dir.File("old.db");
  // The first schema, with one part whose entries name its codes.
  exec(db,
       "CREATE TABLE parts (id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, path TEXT NOT "
       "NULL, triangles INTEGER NOT NULL, result INTEGER NOT NULL);"
       "CREATE TABLE entries (part_id INTEGER NOT NULL REFERENCES parts(id), position INTEGER "
       "NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (part_id, position)) "
       "WITHOUT ROWID;"
       "CREATE TABLE vectors (part_id INTEGER PRIMARY KEY REFERENCES parts(id), signature BLOB "
       "NOT NULL, precondition BLOB);"
       "INSERT INTO parts VALUES (1, 'h', '/p/a.stl', 12, 0);"
       "INSERT INTO entries VALUES (1, 1, '_TriangleCount', '12'), (1, 2, 'shconcat_signature', "
       "'1 0'), (1, 3, 'shconcat_code', 'A1-B1');"
       "INSERT INTO vectors VALUES (1, x'0000803f00000000', NULL);"
       "PRAGMA user_version = 1;");
  std::string error;
  // Upgrading means writing, so a read-only open has to refuse this schema; the message gives the
  // command that performs the upgrade, with the path of this very file.
  EXPECT_FALSE(SignatureIndex::open(db, false, error));
  EXPECT_NE(error.find("run \"varnex index " + db + " PATH...\""), std::string::npos) << error;

  auto index = SignatureIndex::open(db, true, error);
  ASSERT_TRUE(index) << error;
  std::vector<StoredPart> outdated;
  // The upgrade takes the code from the part's shconcat_code entry, as the old parts table had no
  // column for it. The code then matches the one asked for, but version 0 does not match 418, so
  // the part counts as outdated and can be described again.
  ASSERT_TRUE(index->partsNotDescribedWith({kVersion, "A1-B1"}, outdated, error)) << error;
  ASSERT_EQ(outdated.size(), 1u);
  EXPECT_EQ(outdated[0].hash, "h");
  EXPECT_EQ(outdated[0].path, "/p/a.stl");
  EXPECT_EQ(outdated[0].specification, (SpecificationId{0, "A1-B1"}));  // version unknown
  IndexVectors v;
  ASSERT_TRUE(index->loadVectors(2, v, error)) << error;
  EXPECT_EQ(v.values, (std::vector<float>{1, 0}));
  // Closes the upgraded index, so that the opens below see what was written to the file.
  index.reset();
  // Upgraded once: it now opens read-only too.
  EXPECT_TRUE(SignatureIndex::open(db, false, error)) << error;
  EXPECT_TRUE(SignatureIndex::open(db, true, error)) << error;
}

TEST(SignatureIndex, SchemaVersion2IsUpgradedWithEveryPathAndTheMirrorVectors) {
  TempDir dir;
  const std::string db = dir.File("v2.db");
  // Schema 2: one path per part. Parts 1 and 3 carry the same path (the file changed between
  // two runs); part 2 has a mirror signature among its entries, part 3 one of another length.
  exec(db,
       "CREATE TABLE parts (id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, path TEXT NOT "
       "NULL, triangles INTEGER NOT NULL, result INTEGER NOT NULL, specs_version INTEGER NOT "
       "NULL DEFAULT 0, code TEXT NOT NULL DEFAULT '');"
       "CREATE TABLE entries (part_id INTEGER NOT NULL REFERENCES parts(id), position INTEGER "
       "NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (part_id, position)) "
       "WITHOUT ROWID;"
       "CREATE TABLE vectors (part_id INTEGER PRIMARY KEY REFERENCES parts(id), signature BLOB "
       "NOT NULL, precondition BLOB);"
       "INSERT INTO parts VALUES (1, 'h1', '/p/a.stl', 12, 0, 418, 'C'), "
       "(2, 'h2', '/p/b.stl', 12, 0, 418, 'C'), (3, 'h3', '/p/a.stl', 12, 0, 418, 'C');"
       "INSERT INTO entries VALUES (1, 1, 'shconcat_signature', '1 0'), "
       "(2, 1, 'shconcat_signature', '0 1'), (2, 2, 'shconcat_signature_mirror', '0.5 0.5'), "
       "(3, 1, 'shconcat_signature', '1 1'), (3, 2, 'shconcat_signature_mirror', '1');"
       "INSERT INTO vectors VALUES (1, x'0000803f00000000', NULL), "
       "(2, x'000000000000803f', NULL), (3, x'0000803f0000803f', NULL);"
       "PRAGMA user_version = 2;");
  std::string error;
  EXPECT_FALSE(SignatureIndex::open(db, false, error));
  EXPECT_NE(error.find("run \"varnex index " + db + " PATH...\""), std::string::npos) << error;

  auto index = SignatureIndex::open(db, true, error);
  ASSERT_TRUE(index) << error;
  std::vector<StoredPath> paths;
  // Three parts went in with two distinct paths. From this schema on a path belongs to one part,
  // so the upgrade has to settle who owns /p/a.stl: part 3, with the higher id, wins over part 1.
  ASSERT_TRUE(index->paths(paths, error)) << error;
  ASSERT_EQ(paths.size(), 2u);
  // The newer part keeps the shared path; the older one, whose bytes no file holds now, goes.
  EXPECT_EQ(paths[0].path, "/p/a.stl");
  EXPECT_EQ(paths[0].id, 3);
  EXPECT_EQ(paths[1].path, "/p/b.stl");
  // Part 1 lost its only path to part 3 and was removed with it, which leaves parts 2 and 3.
  EXPECT_EQ(index->count(error), 2);
  IndexVectors v;
  // The last argument asks for the mirror vectors too, which the upgrade built from the stored
  // entries.
  ASSERT_TRUE(index->loadVectors(2, v, error, true)) << error;
  EXPECT_EQ(v.ids, (std::vector<std::int64_t>{2, 3}));
  // The flags run parallel to ids. Part 3 has a mirror entry of one value against a signature of
  // two, so it counts as having none, and the upgrade still succeeds.
  EXPECT_EQ(v.hasMirror, (std::vector<unsigned char>{1, 0}));
  // Only the first row is compared, because the flag of the second row says that its mirror values
  // mean nothing.
  EXPECT_EQ(std::vector<float>(v.mirrors.begin(), v.mirrors.begin() + 2),
            (std::vector<float>{0.5f, 0.5f}));
  index.reset();
  EXPECT_TRUE(SignatureIndex::open(db, false, error)) << error;
}

// A solid named name at each x of xs (placed by translation) with signature text.
SolidSignature solidOf(const std::string& name, const std::string& text,
                       const std::vector<double>& xs) {
  SolidSignature s;
  s.name = name;
  for (double x : xs) {
    // Starts from the identity so that the rotation part is valid, then sets element 9, the x
    // translation. An empty xs gives a solid with no placement, which one test needs as a refused
    // input.
    SolidPlacement p = SolidSignature::identity();
    p[9] = x;
    s.placements.push_back(p);
  }
  s.signature = part(text);
  return s;
}

// "NAME xN" of each stored solid of part id, in order.
std::vector<std::string> solidsText(SignatureIndex& index, std::int64_t id) {
  std::vector<StoredSolid> solids;
  std::string error;
  // EXPECT is needed here: a failing ASSERT returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(index.solidsOf(id, solids, error)) << error;
  std::vector<std::string> out;
  for (const StoredSolid& s : solids) {
    // The position is the solid's place within its file and starts at 1, so the text also checks
    // the order.
    out.push_back(std::to_string(s.position) + " " + s.name + " x" +
                  std::to_string(s.placements.size()));
  }
  return out;
}

TEST(SignatureIndex, SolidsAreStoredWithTheirFileAndGoWithIt) {
  TempDir dir;
  std::string error;
  auto index = SignatureIndex::open(dir.File("i.db"), true, error);
  ASSERT_TRUE(index) << error;
  ASSERT_EQ(index->add("h1", "/a", part("1 0 0"), kVersion, error),
            SignatureIndex::AddResult::Added);
  ASSERT_EQ(index->add("h2", "/b", part("0 1 0"), kVersion, error),
            SignatureIndex::AddResult::Added);
  // Solids are attached by the content hash of their file, while solidsOf below asks by part id.
  ASSERT_TRUE(index->setSolids(
      "h1", {solidOf("Bracket", "1 1 0", {0, 60, -3.5}), solidOf("Pin", "0 0 1", {7})}, error))
      << error;
  // Counts distinct solids, not placements: the bracket sits at three places and the pin at one,
  // but that makes 2, not 4.
  EXPECT_EQ(index->solidCount(error), 2);
  EXPECT_EQ(solidsText(*index, 1), (std::vector<std::string>{"1 Bracket x3", "2 Pin x1"}));
  std::vector<StoredSolid> stored;
  ASSERT_TRUE(index->solidsOf(1, stored, error));
  EXPECT_EQ(stored[0].partId, 1);
  // Index 2 is the third x given, so the order of the placements is kept; element 0 is still the 1
  // of the identity.
  EXPECT_EQ(stored[0].placements[2][9], -3.5);
  EXPECT_EQ(stored[0].placements[2][0], 1.0);
  PartSignature entries;
  // Takes the id of the solid, not of the part that holds it.
  ASSERT_TRUE(index->solidEntriesOf(stored[1].id, entries, error));
  EXPECT_EQ(entries.entries, part("0 0 1").entries);

  // The files' vectors and the solids' are loaded apart, each with their own ids.
  IndexVectors files;
  IndexVectors solids;
  ASSERT_TRUE(index->loadVectors(3, files, error));
  // The false leaves out the mirror vectors; the last argument switches from the files' rows to
  // the solids'.
  ASSERT_TRUE(index->loadVectors(3, solids, error, false, VectorRows::Solids));
  EXPECT_EQ(files.ids, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(files.values, (std::vector<float>{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(solids.ids, (std::vector<std::int64_t>{stored[0].id, stored[1].id}));
  EXPECT_EQ(solids.values, (std::vector<float>{1, 1, 0, 0, 0, 1}));
  EXPECT_EQ(solids.preconditions, (std::vector<float>{10, 4, 2, 10, 4, 2}));

  // Set again: the solids are replaced; a file of no solid is done too.
  ASSERT_TRUE(index->setSolids("h1", {solidOf("Block", "1 1 1", {0})}, error)) << error;
  // An empty list is still recorded. That separates a file known to have no solids from one whose
  // solids were never determined, and is why h2 appears among the done hashes below.
  ASSERT_TRUE(index->setSolids("h2", {}, error)) << error;
  EXPECT_EQ(solidsText(*index, 1), (std::vector<std::string>{"1 Block x1"}));
  std::unordered_set<std::string> done;
  ASSERT_TRUE(index->hashesWithSolids(done, error));
  EXPECT_EQ(done, (std::unordered_set<std::string>{"h1", "h2"}));

  // Refused, and nothing changed: no such part, a solid without a signature or a placement.
  SolidSignature unsigned_ = solidOf("X", "1 0 0", {0});
  // Without entries there is no concatenated signature to store, while the placement is fine, so
  // the refusal can only be due to the signature.
  unsigned_.signature.entries.clear();
  SolidSignature unplaced = solidOf("Y", "1 0 0", {});
  EXPECT_FALSE(index->setSolids("h3", {solidOf("Z", "1 0 0", {0})}, error));
  EXPECT_EQ(error, "no part of these bytes in the index");
  EXPECT_FALSE(index->setSolids("h1", {unsigned_}, error));
  EXPECT_NE(error.find("solid \"X\""), std::string::npos) << error;
  EXPECT_FALSE(index->setSolids("h1", {unplaced}, error));
  EXPECT_EQ(solidsText(*index, 1), (std::vector<std::string>{"1 Block x1"}));

  // Described again (another specification): its solids go, and it is no longer done.
  ASSERT_TRUE(index->replace(1, part("1 0 1"), kVersion + 1, error)) << error;
  EXPECT_EQ(index->solidCount(error), 0);
  // Emptied first, so that the h1 left from the earlier call cannot influence the result.
  done.clear();
  ASSERT_TRUE(index->hashesWithSolids(done, error));
  EXPECT_EQ(done, (std::unordered_set<std::string>{"h2"}));
  // A part that goes takes its solids along.
  ASSERT_TRUE(index->setSolids("h2", {solidOf("Pin", "0 0 1", {1, 2})}, error)) << error;
  // /b is the only path of part h2, so removing it removes the part, its solid and its done mark.
  ASSERT_TRUE(index->removePath("/b", error)) << error;
  EXPECT_EQ(index->solidCount(error), 0);
  done.clear();
  ASSERT_TRUE(index->hashesWithSolids(done, error));
  EXPECT_TRUE(done.empty());
}

TEST(SignatureIndex, SchemaVersion5IsReadWithoutSolidsAndUpgradedKeepingItsParts) {
  TempDir dir;
  const std::string db = dir.File("v5.db");
  std::string error;
  {
    // Builds a file of the current schema first; it is closed at the end of this scope, before
    // exec() takes the solid tables away and sets the version back to 5.
    auto index = SignatureIndex::open(db, true, error);
    ASSERT_TRUE(index) << error;
    ASSERT_EQ(index->add("h1", "/a", part("1 0 0"), kVersion, error),
              SignatureIndex::AddResult::Added);
  }
  exec(db,
       "DROP TABLE solid_entries; DROP TABLE solid_vectors; DROP TABLE solids; "
       "DROP TABLE solid_files; PRAGMA user_version = 5;");
  {
    // Unlike schemas 1 and 2, this one can be read without an upgrade: it lacks nothing but the
    // solids, so queries about them must answer with nothing instead of failing on the missing
    // tables.
    auto reader = SignatureIndex::open(db, false, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->count(error), 1);
    EXPECT_EQ(reader->solidCount(error), 0);
    IndexVectors solids;
    ASSERT_TRUE(reader->loadVectors(3, solids, error, false, VectorRows::Solids)) << error;
    EXPECT_TRUE(solids.ids.empty());
    std::unordered_set<std::string> done;
    ASSERT_TRUE(reader->hashesWithSolids(done, error)) << error;
    EXPECT_TRUE(done.empty());
  }
  // Opening for writing creates the missing tables, which setSolids below depends on, and keeps
  // the part already stored.
  auto index = SignatureIndex::open(db, true, error);
  ASSERT_TRUE(index) << error;
  EXPECT_EQ(index->count(error), 1);
  ASSERT_TRUE(index->setSolids("h1", {solidOf("Pin", "0 0 1", {1})}, error)) << error;
  EXPECT_EQ(index->solidCount(error), 1);
  // Closed before the raw connection reads the version that the upgrade recorded.
  index.reset();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), SignatureIndex::kSchemaVersion);
  sqlite3_finalize(s);
  sqlite3_close(raw);
}

TEST(SignatureIndex, PathsMoveBetweenPartsAndAPartWithoutPathsGoes) {
  TempDir dir;
  std::string error;
  auto index = SignatureIndex::open(dir.File("i.db"), true, error);
  ASSERT_TRUE(index) << error;
  ASSERT_EQ(index->add("h1", "/a", part("1 0"), kVersion, error), SignatureIndex::AddResult::Added);
  // The same bytes elsewhere: the part gains the path.
  ASSERT_EQ(index->add("h1", "/b", part("1 0"), kVersion, error),
            SignatureIndex::AddResult::AlreadyIndexed);
  std::vector<std::string> of;
  ASSERT_TRUE(index->pathsOf(1, of, error));
  EXPECT_EQ(of, (std::vector<std::string>{"/a", "/b"}));
  // The path changes its name but stays with the same part, so no part is added or removed.
  ASSERT_EQ(index->movePath("/b", "/c", error), IndexStore::PathChange::Done) << error;
  ASSERT_TRUE(index->pathsOf(1, of, error));
  EXPECT_EQ(of, (std::vector<std::string>{"/a", "/c"}));
  // Other bytes at /a, then at /c: the first part keeps nothing and goes.
  ASSERT_EQ(index->add("h2", "/a", part("0 1"), kVersion, error), SignatureIndex::AddResult::Added);
  // Part 1 lost /a to the new part but still has /c, so both remain.
  EXPECT_EQ(index->count(error), 2);
  // /c already belongs to part 1; adding it to part 2 takes it away there. That was the last path
  // of part 1, so the count falls from 2 to 1.
  ASSERT_EQ(index->addPath(2, "/c", error), IndexStore::PathChange::Done) << error;
  EXPECT_EQ(index->count(error), 1);
  IndexVectors v;
  ASSERT_TRUE(index->loadVectors(2, v, error));
  EXPECT_EQ(v.ids, (std::vector<std::int64_t>{2}));
  // Part 2 now owns /a and /c. It survives the first removal through /c and goes with the second,
  // which leaves the index empty.
  ASSERT_TRUE(index->removePath("/a", error));
  ASSERT_TRUE(index->removePath("/c", error));
  EXPECT_EQ(index->count(error), 0);
  PartSignature back;
  ASSERT_TRUE(index->entriesOf(2, back, error));
  EXPECT_TRUE(back.entries.empty());
}

}  // namespace
}  // namespace varnex::cli
