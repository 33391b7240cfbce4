#include "tools/parts/AnnIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "support/TempDir.h"

namespace varnex::cli {
namespace {

using varnex::testing::TempDir;

constexpr std::size_t kDimension = 24;

// Parts in families (a shape and sizes, each member a small variation of them), as part
// libraries are: the nearest parts of a query are its family's.
IndexVectors familyRows(std::size_t families, std::size_t members, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::uniform_real_distribution<float> size(1.0f, 100.0f);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  IndexVectors v;
  v.dimension = kDimension;
  v.preconditionDimension = 5;
  for (std::size_t f = 0; f < families; ++f) {
    std::vector<float> shape(kDimension);
    for (float& x : shape) x = value(gen);
    const float a = size(gen);
    for (std::size_t m = 0; m < members; ++m) {
      v.ids.push_back(static_cast<std::int64_t>(v.ids.size() * 2 + 5));
      for (float x : shape) v.values.push_back(x + noise(gen));
      const float s = a * (1.0f + noise(gen));
      for (float p : {s, s / 2, s / 3, s * s, s * s * s / 6}) v.preconditions.push_back(p);
    }
  }
  return v;
}

std::string stampOf(char c) {
  return std::string(16, c);
}

struct Built {
  TempDir dir;
  std::string path;
  SearchEngine engine;
  Built() : path(dir.File("parts.db.ann")), engine(familyRows(200, 15, 3)) {}
};

TEST(AnnIndex, CandidatesRankedExactlyFindTheExactHits) {
  if (!AnnIndex::available()) GTEST_SKIP() << "built without FAISS";
  Built b;
  std::string error;
  ASSERT_TRUE(AnnIndex::build(b.engine, stampOf('a'), b.path, 2, error)) << error;
  std::string reason;
  auto ann = AnnIndex::open(b.path, stampOf('a'), b.engine, reason);
  ASSERT_TRUE(ann) << reason;
  std::mt19937 gen(11);
  std::uniform_int_distribution<std::size_t> pick(0, b.engine.size() - 1);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::size_t found = 0;
  std::size_t wanted = 0;
  for (int q = 0; q < 40; ++q) {
    const std::size_t near = pick(gen);
    std::vector<float> signature(b.engine.rowValues(near), b.engine.rowValues(near) + kDimension);
    for (float& x : signature) x += noise(gen);
    std::vector<float> mirror = signature;
    std::reverse(mirror.begin(), mirror.end());
    const std::vector<float> sizes = {30, 15, 10, 900, 4500};
    SearchQuery query;
    query.signature = signature;
    if (q % 2) query.mirror = mirror;
    query.preconditions = sizes;
    query.shapeOnly = q % 5 == 0;
    query.k = 10;
    const std::vector<SearchHit> exact = b.engine.search(query);
    const std::vector<SearchHit> approximate = ann->search(b.engine, query);
    ASSERT_EQ(approximate.size(), exact.size());
    std::set<std::int64_t> exactIds;
    for (const SearchHit& h : exact) exactIds.insert(h.id);
    for (std::size_t i = 0; i < approximate.size(); ++i) {
      found += exactIds.count(approximate[i].id);
      // Every hit carries its exact distance, nearest first.
      if (i > 0) {
        EXPECT_LE(approximate[i - 1].distance, approximate[i].distance);
      }
    }
    wanted += exact.size();
    // The nearest is always found: it is the query's own family.
    EXPECT_EQ(approximate.front().id, exact.front().id);
    EXPECT_EQ(approximate.front().distance, exact.front().distance);
  }
  EXPECT_GE(double(found) / double(wanted), 0.95);
}

TEST(AnnIndex, FileOfAnotherStateOrDamagedIsNotUsed) {
  if (!AnnIndex::available()) GTEST_SKIP() << "built without FAISS";
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string stamp;
    const char* reason;
  };
  const Case cases[] = {
      {"another stamp", [](std::string&) {}, stampOf('b'), "another state of the index"},
      {"truncated", [](std::string& s) { s.pop_back(); }, stampOf('a'), "truncated or extended"},
      {"header field", [](std::string& s) { s[9] ^= 1; }, stampOf('a'), "header is damaged"},
      {"graph byte", [](std::string& s) { s[s.size() / 2] ^= 1; }, stampOf('a'),
       "graph is damaged"},
      {"empty", [](std::string& s) { s.clear(); }, stampOf('a'), "not an approximate index"},
  };
  Built b;
  std::string error;
  ASSERT_TRUE(AnnIndex::build(b.engine, stampOf('a'), b.path, 2, error)) << error;
  std::string bytes;
  {
    std::ifstream in(b.path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = bytes;
    c.damage(damaged);
    std::ofstream(b.path, std::ios::binary | std::ios::trunc) << damaged;
    std::string reason;
    EXPECT_FALSE(AnnIndex::open(b.path, c.stamp, b.engine, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  // The same stamp over other rows (ids unlike those it was made over) is refused too.
  std::ofstream(b.path, std::ios::binary | std::ios::trunc) << bytes;
  IndexVectors other = familyRows(200, 15, 3);
  other.ids.back() += 1;
  std::string reason;
  EXPECT_FALSE(AnnIndex::open(b.path, stampOf('a'), SearchEngine(std::move(other)), reason));
  EXPECT_NE(reason.find("other rows"), std::string::npos) << reason;
  EXPECT_TRUE(AnnIndex::open(b.path, stampOf('a'), b.engine, reason)) << reason;
}

}  // namespace
}  // namespace varnex::cli
