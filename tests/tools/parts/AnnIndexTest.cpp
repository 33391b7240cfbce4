#include "tools/parts/AnnIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "support/TempDir.h"
#include "tools/parts/detail/BlockChecksum.h"

namespace varnex::cli {
namespace {

using varnex::testing::TempDir;

constexpr std::size_t kDimension = 24;

// The test program is not beside the tool, where the plugin is looked for: this build's is named.
#ifdef VARNEX_ANN_PLUGIN_FILE
const bool kPluginNamed = ::setenv("VARNEX_ANN_PLUGIN", VARNEX_ANN_PLUGIN_FILE, 0) == 0;
#define VARNEX_NEED_ANN_PLUGIN() \
  ASSERT_TRUE(kPluginNamed&& AnnIndex::available()) << "the plugin of this build does not load"
#else
#define VARNEX_NEED_ANN_PLUGIN() GTEST_SKIP() << "built without FAISS"
#endif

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
  VARNEX_NEED_ANN_PLUGIN();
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
  VARNEX_NEED_ANN_PLUGIN();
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

// Where the graph's tables are in a file the builder wrote: the header, then FAISS's HNSW
// (a code, the index header, the tables, five scalars) and its flat storage.
struct GraphLayout {
  static constexpr std::size_t kHeader = 96;
  std::size_t probasCount = 0, levels = 0, neighbors = 0, neighborCount = 0, entryPoint = 0;

  explicit GraphLayout(const std::string& file) {
    std::size_t at = kHeader + 4 + 29 + 4 + 4;
    const std::size_t itemBytes[] = {8, 4, 4, 8, 4};
    for (std::size_t t = 0; t < 5; ++t) {
      std::uint64_t count = 0;
      std::memcpy(&count, file.data() + at, 8);
      if (t == 0) probasCount = at;
      if (t == 2) levels = at + 8;
      if (t == 4) neighbors = at + 8, neighborCount = count;
      at += 8 + count * itemBytes[t];
    }
    entryPoint = at;
  }
};

// Makes the file's checksums agree with its bytes again, as a crafted file would.
void seal(std::string& file) {
  auto* bytes = reinterpret_cast<unsigned char*>(file.data());
  std::uint64_t graph = 0;
  std::memcpy(&graph, bytes + 32, 8);
  for (std::uint64_t b = 0; b * (1u << 20) < graph; ++b) {
    const std::uint64_t n = std::min<std::uint64_t>(1u << 20, graph - b * (1u << 20));
    const std::uint64_t sum =
        detail::blockChecksum(bytes + GraphLayout::kHeader + b * (1u << 20), n, b + 1);
    std::memcpy(bytes + GraphLayout::kHeader + graph + b * 8, &sum, 8);
  }
  const std::uint64_t header = detail::blockChecksum(bytes, 88, 0);
  std::memcpy(bytes + 88, &header, 8);
}

TEST(AnnIndex, CraftedGraphThatPassesItsChecksumsIsRefused) {
  VARNEX_NEED_ANN_PLUGIN();
  Built b;
  std::string error;
  ASSERT_TRUE(AnnIndex::build(b.engine, stampOf('a'), b.path, 2, error)) << error;
  std::string bytes;
  {
    std::ifstream in(b.path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const GraphLayout at(bytes);
  ASSERT_GT(at.neighborCount, 0u);
  auto put = [](std::string& s, std::size_t offset, auto value) {
    std::memcpy(s.data() + offset, &value, sizeof value);
  };
  const auto rows = static_cast<std::int32_t>(b.engine.size());
  struct Case {
    const char* name;
    std::function<void(std::string&)> craft;
  };
  const Case cases[] = {
      // FAISS would allocate a table this long before finding the file too short.
      {"table longer than the file", [&](std::string& s) { put(s, at.probasCount, 1ull << 36); }},
      {"link past the rows", [&](std::string& s) { put(s, at.neighbors, rows + 3); }},
      {"link below -1", [&](std::string& s) { put(s, at.neighbors, std::int32_t{-7}); }},
      {"entry point past the rows", [&](std::string& s) { put(s, at.entryPoint, rows); }},
      {"node of no level", [&](std::string& s) { put(s, at.levels, std::int32_t{0}); }},
      {"node above every level", [&](std::string& s) { put(s, at.levels, std::int32_t{99}); }},
      // The search would size a heap of this many candidates.
      {"beam of 2^29", [&](std::string& s) { put(s, at.entryPoint + 16, std::int32_t{1 << 29}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string crafted = bytes;
    c.craft(crafted);
    seal(crafted);
    std::ofstream(b.path, std::ios::binary | std::ios::trunc) << crafted;
    std::string reason;
    EXPECT_FALSE(AnnIndex::open(b.path, stampOf('a'), b.engine, reason));
    EXPECT_NE(reason.find("not a graph of these rows"), std::string::npos) << reason;
  }
  // Sealing alone changes nothing: the graph as built is used.
  std::string resealed = bytes;
  seal(resealed);
  EXPECT_EQ(resealed, bytes);
  std::ofstream(b.path, std::ios::binary | std::ios::trunc) << resealed;
  std::string reason;
  EXPECT_TRUE(AnnIndex::open(b.path, stampOf('a'), b.engine, reason)) << reason;
}

}  // namespace
}  // namespace varnex::cli
