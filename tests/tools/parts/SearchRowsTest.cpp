/*
 * Checks that searching through the vector file kept beside an index gives exactly what searching
 * the index itself gives. makeIndex builds a reproducible index, directHits searches it with no
 * file involved, and load opens it as a search would, which writes the file when there is no
 * usable one. Tests therefore call load repeatedly: one call leaves a file behind, and the next
 * shows through fromFile whether it was used. Between calls they change the index, damage the file
 * or ask for another row length, then compare hits, problems and notes with the direct result.
 */
#include "tools/parts/SearchRows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "signature/PLMSimilarKeys.h"
#include "support/TempDir.h"
#include "tools/parts/VectorFile.h"

namespace varnex::cli {
namespace {

using varnex::testing::TempDir;
namespace fs = std::filesystem;

// One more than this, 22, is the length makeIndex gives a few parts, so both lengths have rows in
// the same index.
constexpr std::size_t kDimension = 21;  // not a multiple of 16: rows are padded in the file

// std::to_string keeps six decimals, so 0.12345678 is stored as "0.123457". The rounding does no
// harm to exact comparisons, because the expected hits are also read back from this stored text
// and not from the original floats.
std::string valuesText(const std::vector<float>& values) {
  std::string text;
  for (float v : values) text += std::to_string(v) + " ";
  return text;
}

PartSignature part(const std::vector<float>& signature, const std::string& precond) {
  PartSignature p;
  p.entries = {{PLMSimilarKeys::kSignature, valuesText(signature)},
               {PLMSimilarKeys::kPrecondition, precond}};
  return p;
}

// Runs SQL on a connection of its own, past SignatureIndex, to put the database in states its
// methods are not used for here. It returns void because ASSERT_EQ needs a void function to return
// from.
void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The generator is taken by reference so that successive calls give different signatures while a
// fixed seed still repeats the whole series.
std::vector<float> randomSignature(std::mt19937& gen, std::size_t dim = kDimension) {
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> s(dim);
  for (float& x : s) x = value(gen);
  return s;
}

// An index of 300 parts with sizes, and among them parts the load refuses (another length) or
// takes without sizes (preconditions of another length), so that the file carries problems too.
std::string makeIndex(const TempDir& dir) {
  const std::string db = dir.File("parts.db");
  std::string error;
  auto index = SignatureIndex::open(db, true, error);
  EXPECT_TRUE(index) << error;
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> size(1.0f, 50.0f);
  for (int i = 0; i < 300; ++i) {
    std::string precond;
    for (int v = 0; v < 5; ++v) precond += std::to_string(size(gen)) + " ";
    // Parts 7, 57, 107, 157, 207 and 257 get two size values in place of five.
    if (i % 50 == 7) precond = "3 4";
    // Parts 13, 113 and 213 get 22 values. None of them is also a part with short sizes, so each
    // part has at most one problem.
    std::vector<float> s = randomSignature(gen, i % 100 == 13 ? kDimension + 1 : kDimension);
    EXPECT_EQ(
        index->add("h" + std::to_string(i), "/p/" + std::to_string(i), part(s, precond), 1, error),
        SignatureIndex::AddResult::Added)
        << error;
  }
  return db;
}

// The hits of a spread of queries: plain, mirrored, shape only, size-filtered, k beyond the
// rows.
std::vector<std::vector<SearchHit>> hitsOf(const SearchEngine& engine) {
  // The fixed seed makes each call ask the same eight queries, which is what lets the results of
  // two engines be compared position by position.
  std::mt19937 gen(77);
  std::vector<std::vector<SearchHit>> all;
  const std::vector<float> sizes = {20, 20, 20, 20, 20};
  const std::size_t extents[] = {0, 1, 2};
  for (int q = 0; q < 8; ++q) {
    std::vector<float> signature = randomSignature(gen);
    // Drawn even when the query does not use it, so that which queries are mirrored has no effect
    // on the signatures that follow.
    std::vector<float> mirror = randomSignature(gen);
    SearchQuery query;
    query.signature = signature;
    if (q % 2) query.mirror = mirror;
    query.k = q == 7 ? 1000 : 5;
    query.preconditions = sizes;
    query.shapeOnly = q == 2;
    if (q == 3) {
      // Around extents of 20 a ratio of 2 admits 10 to 40, while makeIndex draws sizes from 1 to
      // 50, so the filter has rows to keep and rows to drop. Query 3 is odd, so it is mirrored as
      // well.
      query.maxSizeRatio = 2.0;
      query.sizes = sizes;
      query.sizeIndices = extents;
    }
    // Cycles through 1, 2 and 3 threads; the hits must not depend on it.
    query.threads = q % 3 + 1;
    all.push_back(engine.search(query));
  }
  return all;
}

// Distances are compared with exact equality, not a tolerance: rows from the file must be bit for
// bit as good as rows from the index. The size assertions come before the indexing they protect,
// and a failed one leaves only this helper, not the calling test.
void expectSameHits(const std::vector<std::vector<SearchHit>>& a,
                    const std::vector<std::vector<SearchHit>>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t q = 0; q < a.size(); ++q) {
    ASSERT_EQ(a[q].size(), b[q].size()) << "query " << q;
    for (std::size_t i = 0; i < a[q].size(); ++i) {
      EXPECT_EQ(a[q][i].id, b[q][i].id) << "query " << q << " hit " << i;
      EXPECT_EQ(a[q][i].distance, b[q][i].distance) << "query " << q << " hit " << i;
      EXPECT_EQ(a[q][i].shape, b[q][i].shape);
      EXPECT_EQ(a[q][i].mirror, b[q][i].mirror);
      EXPECT_EQ(a[q][i].sizeRatio, b[q][i].sizeRatio);
    }
  }
}

// Problems are compared by position, so their order has to survive the file too, along with the
// two counts.
void expectSameProblems(const LoadedRows& rows, const IndexVectors& v) {
  EXPECT_EQ(rows.skipped, v.skipped);
  EXPECT_EQ(rows.withoutSizes, v.withoutSizes);
  ASSERT_EQ(rows.problems.size(), v.problems.size());
  for (std::size_t i = 0; i < v.problems.size(); ++i) {
    EXPECT_EQ(rows.problems[i].id, v.problems[i].id);
    EXPECT_EQ(rows.problems[i].reason, v.problems[i].reason);
    EXPECT_EQ(rows.problems[i].refused, v.problems[i].refused);
  }
}

// Everything one search produced, kept alive together. Members are destroyed in reverse order, so
// the rows go first, then the source, and last the index the source was built on. Holding the
// index by pointer also keeps its address unchanged when the struct is moved.
struct Loaded {
  std::unique_ptr<SignatureIndex> index;
  std::unique_ptr<SearchRows> source;
  LoadedRows rows;
  std::vector<std::string> notes;
  std::vector<SpecificationCount> specifications;
};

// Acts as one complete search run with a fresh index handle and a fresh source, so nothing but the
// files on disk carries over from one call to the next. Failures are recorded with EXPECT because
// a function returning a value cannot use ASSERT.
Loaded load(const std::string& db) {
  Loaded out;
  std::string error;
  out.index = SignatureIndex::open(db, false, error);
  EXPECT_TRUE(out.index) << error;
  if (out.index) {
    out.source = std::make_unique<SearchRows>(*out.index, db, 2);
    EXPECT_TRUE(out.source->specifications(out.specifications, error)) << error;
    EXPECT_TRUE(out.source->load(kDimension, out.rows, error)) << error;
    // Taken last, so that notes left by either call above are included.
    out.notes = out.source->notes();
  }
  return out;
}

// The hits and problems of a search over the index itself, without any file.
std::vector<std::vector<SearchHit>> directHits(const std::string& db,
                                               IndexVectors* loaded = nullptr) {
  std::string error;
  auto index = SignatureIndex::open(db, false, error);
  IndexVectors v;
  EXPECT_TRUE(index->loadVectors(kDimension, v, error)) << error;
  // The copy has to come before the next statement, which moves the vectors into the engine.
  if (loaded) *loaded = v;
  return hitsOf(SearchEngine(std::move(v)));
}

TEST(SearchRows, FileWrittenByTheFirstSearchGivesTheSameHitsAndProblemsAsTheIndex) {
  TempDir dir;
  const std::string db = makeIndex(dir);
  IndexVectors direct;
  const auto expected = directHits(db, &direct);
  // Without refused parts and parts lacking sizes, the comparison of problems below would pass on
  // empty lists and prove nothing.
  ASSERT_GT(direct.skipped, 0u);
  ASSERT_GT(direct.withoutSizes, 0u);

  Loaded first = load(db);
  EXPECT_FALSE(first.rows.fromFile);
  EXPECT_TRUE(fs::exists(VectorFile::pathFor(db)));
  expectSameHits(hitsOf(*first.rows.engine), expected);
  expectSameProblems(first.rows, direct);

  Loaded second = load(db);
  EXPECT_TRUE(second.rows.fromFile);
  EXPECT_EQ(second.rows.engine->size(), direct.ids.size());
  expectSameHits(hitsOf(*second.rows.engine), expected);
  expectSameProblems(second.rows, direct);
}

// Every change to the stored vectors makes the file stale; the next search reads the index,
// sees the change and writes the file again.
TEST(SearchRows, ChangedVectorsMakeTheFileStale) {
  struct Case {
    const char* name;
    std::function<void(SignatureIndex&)> change;
  };
  std::mt19937 gen(9);
  // Lives outside the cases because their lambdas capture it by reference and run later, in the
  // loop.
  const std::vector<float> added = randomSignature(gen);
  const Case cases[] = {
      {"part added",
       [&](SignatureIndex& index) {
         std::string error;
         EXPECT_EQ(index.add("new", "/p/new", part(added, "1 1 1 1 1"), 1, error),
                   SignatureIndex::AddResult::Added);
       }},
      {"part replaced",
       [&](SignatureIndex& index) {
         std::string error;
         EXPECT_TRUE(index.replace(1, part(added, "1 1 1 1 1"), 1, error)) << error;
       }},
      {"part removed",
       [](SignatureIndex& index) {
         std::string error;
         EXPECT_TRUE(index.remove(1, error)) << error;
       }},
      {"last path removed",
       [](SignatureIndex& index) {
         std::string error;
         EXPECT_TRUE(index.removePath("/p/0", error)) << error;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string db = makeIndex(dir);
    // The first load writes the file and the second proves it is usable, so a later refusal can
    // only come from the change made in between.
    ASSERT_FALSE(load(db).rows.fromFile);
    ASSERT_TRUE(load(db).rows.fromFile);
    {
      std::string error;
      auto index = SignatureIndex::open(db, true, error);
      ASSERT_TRUE(index) << error;
      // The inner scope closes the writing handle before the index is read again.
      c.change(*index);
    }
    IndexVectors direct;
    const auto expected = directHits(db, &direct);
    Loaded stale = load(db);
    EXPECT_FALSE(stale.rows.fromFile);
    ASSERT_FALSE(stale.notes.empty());
    // The note tells a stale file from a missing one; fromFile is false for both.
    EXPECT_NE(stale.notes.front().find("another state of the index"), std::string::npos)
        << stale.notes.front();
    expectSameHits(hitsOf(*stale.rows.engine), expected);
    Loaded again = load(db);
    EXPECT_TRUE(again.rows.fromFile);
    EXPECT_EQ(again.rows.engine->size(), direct.ids.size());
    expectSameHits(hitsOf(*again.rows.engine), expected);
  }
}

// A paths-only change leaves the vectors, and so the file, as they are.
TEST(SearchRows, PathChangesKeepTheFile) {
  TempDir dir;
  const std::string db = makeIndex(dir);
  // Called only for its effect of writing the file that the path changes must leave valid.
  load(db);
  {
    std::string error;
    auto index = SignatureIndex::open(db, true, error);
    ASSERT_EQ(index->addPath(2, "/p/another", error), IndexStore::PathChange::Done) << error;
    ASSERT_EQ(index->movePath("/p/3", "/p/moved", error), IndexStore::PathChange::Done) << error;
  }
  EXPECT_TRUE(load(db).rows.fromFile);
}

// A damaged or crafted file is refused and made again; its rows are never searched.
TEST(SearchRows, DamagedFileIsRefusedAndMadeAgain) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* reason;
  };
  // Flipping one bit always changes the byte and keeps the file length, so these cases get past
  // the length checks and must be caught by the content checks.
  auto flip = [](std::size_t at) {
    return [at](std::string& bytes) { bytes[at] = static_cast<char>(bytes[at] ^ 0x40); };
  };
  const Case cases[] = {
      {"truncated by a byte", [](std::string& b) { b.pop_back(); }, "truncated or extended"},
      {"cut to half", [](std::string& b) { b.resize(b.size() / 2); }, "truncated or extended"},
      {"extended", [](std::string& b) { b += '\0'; }, "truncated or extended"},
      {"cut inside the header", [](std::string& b) { b.resize(100); }, "shorter than its header"},
      {"empty", [](std::string& b) { b.clear(); }, "shorter than its header"},
      {"magic", flip(0), "not a vector file"},
      {"row count in the header", flip(16), "its header is damaged"},
      {"a later header field", flip(104), "its header is damaged"},
      {"a signature value", flip(4096 + 8), "its rows are damaged"},
      {"the last byte (checksums)", [](std::string& b) { b.back() ^= 0x40; },
       "its rows are damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string db = makeIndex(dir);
    const auto expected = directHits(db);
    // The result is dropped at the end of the statement, so no handle from this load remains when
    // the file is overwritten below.
    load(db);
    const std::string file = VectorFile::pathFor(db);
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    c.damage(bytes);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next load opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    Loaded damaged = load(db);
    EXPECT_FALSE(damaged.rows.fromFile);
    ASSERT_FALSE(damaged.notes.empty());
    EXPECT_NE(damaged.notes.front().find(c.reason), std::string::npos) << damaged.notes.front();
    expectSameHits(hitsOf(*damaged.rows.engine), expected);
    // A file accepted here shows that the damaged one was replaced, not merely passed over.
    EXPECT_TRUE(load(db).rows.fromFile);
  }
}

// The rows of another length are read from the index (the few parts of that length) and the
// file is made for them.
TEST(SearchRows, FileOfAnotherLengthIsNotUsed) {
  TempDir dir;
  const std::string db = makeIndex(dir);
  load(db);
  std::string error;
  auto index = SignatureIndex::open(db, false, error);
  IndexVectors direct;
  // Finds the parts numbered 13, 113 and 213 in makeIndex, which are refused at the usual length.
  ASSERT_TRUE(index->loadVectors(kDimension + 1, direct, error)) << error;
  SearchRows source(*index, db, 1);
  LoadedRows rows;
  ASSERT_TRUE(source.load(kDimension + 1, rows, error)) << error;
  EXPECT_FALSE(rows.fromFile);
  EXPECT_EQ(rows.engine->size(), direct.ids.size());
  ASSERT_FALSE(source.notes().empty());
  EXPECT_NE(source.notes().front().find("rows of another length"), std::string::npos);
  // A new source has to find the file on disk, so a true fromFile shows that the previous load
  // rewrote it for this length.
  SearchRows again(*index, db, 1);
  ASSERT_TRUE(again.load(kDimension + 1, rows, error)) << error;
  EXPECT_TRUE(rows.fromFile);
  EXPECT_EQ(rows.engine->dimension(), kDimension + 1);
}

// The search's check that every part was described as queries are reads the specifications
// from the file when it is current, and they change with the index.
TEST(SearchRows, SpecificationsComeWithTheFileAndFollowTheIndex) {
  TempDir dir;
  const std::string db = makeIndex(dir);
  // All 300 parts are counted, including the three whose signatures the load refuses.
  const std::vector<SpecificationCount> expected = {{{1, ""}, 300}};
  // Compares by position, so the groups must also come in the expected order.
  auto same = [](const std::vector<SpecificationCount>& a,
                 const std::vector<SpecificationCount>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i].specification == b[i].specification) || a[i].parts != b[i].parts) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(load(db).specifications, expected));
  Loaded mapped = load(db);
  EXPECT_TRUE(mapped.rows.fromFile);
  EXPECT_TRUE(same(mapped.specifications, expected));
  // Plain SQL bypasses SignatureIndex, so the file can become stale only through what the database
  // itself records. Ten parts move to the new specification, which leaves 290 and 10.
  exec(db, "UPDATE parts SET specs_version = 2, code = 'X' WHERE id <= 10");
  Loaded changed = load(db);
  EXPECT_FALSE(changed.rows.fromFile);
  const std::vector<SpecificationCount> now = {{{1, ""}, 290}, {{2, "X"}, 10}};
  EXPECT_TRUE(same(changed.specifications, now));
  Loaded again = load(db);
  EXPECT_TRUE(again.rows.fromFile);
  EXPECT_TRUE(same(again.specifications, now));
}

// An index written before stamps existed has none until a writer opens it: searches read it as
// before and write no file that nothing could prove current.
TEST(SearchRows, IndexWithoutStampIsReadWithoutAFile) {
  TempDir dir;
  const std::string db = makeIndex(dir);
  // Takes away the stamp table and the triggers on the vectors, leaving an index that cannot tell
  // whether its vectors have changed.
  exec(db,
       "DROP TRIGGER vectors_inserted; DROP TRIGGER vectors_updated; DROP TRIGGER "
       "vectors_deleted; DROP TABLE vector_stamp");
  const auto expected = directHits(db);
  Loaded first = load(db);
  EXPECT_FALSE(first.rows.fromFile);
  expectSameHits(hitsOf(*first.rows.engine), expected);
  EXPECT_FALSE(fs::exists(VectorFile::pathFor(db)));
  {
    std::string error;
    // Opening for writing is enough to bring the stamp back; no part is touched, and the handle
    // closes at once.
    ASSERT_TRUE(SignatureIndex::open(db, true, error)) << error;
  }
  // This load writes the file now that a stamp exists, and the next one uses it.
  load(db);
  EXPECT_TRUE(load(db).rows.fromFile);
}

}  // namespace
}  // namespace varnex::cli
