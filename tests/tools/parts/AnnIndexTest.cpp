#include "tools/parts/AnnIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "support/TempDir.h"
#include "tools/parts/detail/AnnFile.h"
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

using detail::AnnForm;

// Each form of the file, and what it says of a damaged body.
struct FormCase {
  const char* name;
  AnnForm form;
  const char* damaged;
};
constexpr FormCase kForms[] = {{"graph", AnnForm::graph, "graph is damaged"},
                               {"codes", AnnForm::codes, "codes are damaged"}};

struct Built {
  TempDir dir;
  std::string path;
  SearchEngine engine;
  Built() : path(dir.File("parts.db.ann")), engine(familyRows(200, 15, 3)) {}
};

// Approximate hits of queries near rows (with mirrors, sizes and shape-only ranking) against
// the exact scan's, over an index in form.
void candidatesFindTheExactHits(AnnForm form) {
  Built b;
  std::string error;
  ASSERT_TRUE(AnnIndex::build(b.engine, stampOf('a'), b.path, 2, error, form)) << error;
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

TEST(AnnIndex, CandidatesRankedExactlyFindTheExactHits) {
  VARNEX_NEED_ANN_PLUGIN();
  for (const FormCase& form : kForms) {
    SCOPED_TRACE(form.name);
    candidatesFindTheExactHits(form.form);
  }
}

// The whole build (training, lists, codes) depends on the rows only, not on the threads.
TEST(AnnIndex, CodesAreTheSameWhateverTheThreads) {
  VARNEX_NEED_ANN_PLUGIN();
  Built b;
  std::string files[2];
  for (unsigned threads : {1u, 3u}) {
    std::string error;
    ASSERT_TRUE(AnnIndex::build(b.engine, stampOf('a'), b.path, threads, error, AnnForm::codes))
        << error;
    std::ifstream in(b.path, std::ios::binary);
    files[threads / 2].assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(files[0].empty());
  EXPECT_TRUE(files[0] == files[1]);
}

TEST(AnnIndex, FormFollowsTheNumberOfRowsUnlessOneIsAsked) {
  VARNEX_NEED_ANN_PLUGIN();
  Built b;
  const std::pair<AnnForm, const char*> cases[] = {{AnnForm::automatic, "VNXANN1\n"},
                                                   {AnnForm::graph, "VNXANN1\n"},
                                                   {AnnForm::codes, "VNXANNC\n"}};
  // Below the threshold the automatic form is the graph (which keeps every row's floats).
  static_assert(detail::AnnFile::kCodesFrom > 3000);
  for (const auto& [form, magic] : cases) {
    std::string error;
    ASSERT_TRUE(AnnIndex::build(b.engine, stampOf('a'), b.path, 2, error, form)) << error;
    std::ifstream in(b.path, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, magic);
  }
}

TEST(AnnIndex, FileOfAnotherStateOrDamagedIsNotUsed) {
  VARNEX_NEED_ANN_PLUGIN();
  for (const FormCase& form : kForms) {
    SCOPED_TRACE(form.name);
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
        {"body byte", [](std::string& s) { s[s.size() / 2] ^= 1; }, stampOf('a'), form.damaged},
        {"empty", [](std::string& s) { s.clear(); }, stampOf('a'), "not an approximate index"},
        {"other magic", [](std::string& s) { s[6] = 'Z'; }, stampOf('a'),
         "not an approximate index"},
    };
    Built b;
    std::string error;
    ASSERT_TRUE(AnnIndex::build(b.engine, stampOf('a'), b.path, 2, error, form.form)) << error;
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

// Where the parts of a codes file the builder wrote are, from its header: the centroids of the
// lists, the sub-quantizers' centroids, the list sizes, the codes and the row numbers.
struct CodesLayout {
  static constexpr std::size_t kHeader = 120;
  std::uint64_t rows = 0, width = 0, lists = 0, bits = 0, body = 0;
  std::size_t centroids = kHeader, words = 0, sizes = 0, rowNumbers = 0;

  explicit CodesLayout(const std::string& file) {
    std::memcpy(&rows, file.data() + 8, 8);
    std::memcpy(&width, file.data() + 24, 8);
    std::memcpy(&lists, file.data() + 32, 8);
    std::memcpy(&bits, file.data() + 40, 8);
    std::memcpy(&body, file.data() + 56, 8);
    words = centroids + lists * width * 4;
    sizes = words + (width << bits) * 4;
    rowNumbers = kHeader + body - rows * 8;
  }
};

// Makes a codes file's checksums agree with its bytes again, as a crafted file would.
void sealCodes(std::string& file, const CodesLayout& at) {
  auto* bytes = reinterpret_cast<unsigned char*>(file.data());
  for (std::uint64_t b = 0; b * (1u << 20) < at.body; ++b) {
    const std::uint64_t n = std::min<std::uint64_t>(1u << 20, at.body - b * (1u << 20));
    const std::uint64_t sum =
        detail::blockChecksum(bytes + CodesLayout::kHeader + b * (1u << 20), n, b + 1);
    std::memcpy(bytes + CodesLayout::kHeader + at.body + b * 8, &sum, 8);
  }
  const std::uint64_t header = detail::blockChecksum(bytes, 112, 0);
  std::memcpy(bytes + 112, &header, 8);
}

TEST(AnnIndex, CraftedCodesThatPassTheirChecksumsAreRefused) {
  VARNEX_NEED_ANN_PLUGIN();
  Built b;
  std::string error;
  ASSERT_TRUE(AnnIndex::build(b.engine, stampOf('a'), b.path, 2, error, AnnForm::codes)) << error;
  std::string bytes;
  {
    std::ifstream in(b.path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const CodesLayout at(bytes);
  ASSERT_EQ(at.rows, b.engine.size());
  ASSERT_GT(at.lists, 1u);
  auto put = [](std::string& s, std::size_t offset, auto value) {
    std::memcpy(s.data() + offset, &value, sizeof value);
  };
  auto get = [](const std::string& s, std::size_t offset) {
    std::uint64_t v = 0;
    std::memcpy(&v, s.data() + offset, 8);
    return v;
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> craft;
    const char* reason;
  };
  const Case cases[] = {
      // Counts in the header: each would size what FAISS is handed.
      {"more lists than rows", [&](std::string& s) { put(s, 32, at.rows + 1); }, "does not add up"},
      {"codes of 9 bits", [&](std::string& s) { put(s, 40, std::uint64_t{9}); }, "does not add up"},
      {"width of another dimension", [&](std::string& s) { put(s, 24, at.width + 4); },
       "does not add up"},
      // The lists: sizes that add up to other than the rows, or wrap around.
      {"a list one longer", [&](std::string& s) { put(s, at.sizes, get(s, at.sizes) + 1); },
       "lists do not add up"},
      {"sizes that wrap",
       [&](std::string& s) {
         put(s, at.sizes, ~std::uint64_t{0});
         put(s, at.sizes + 8, get(s, at.sizes + 8) + 1);
       },
       "lists do not add up"},
      {"centroid not finite",
       [&](std::string& s) { put(s, at.centroids + 12, std::numeric_limits<float>::quiet_NaN()); },
       "lists do not add up"},
      // The row numbers are the candidates: each must be a row, once.
      {"row past the rows", [&](std::string& s) { put(s, at.rowNumbers, std::int64_t(at.rows)); },
       "each row once"},
      {"row below 0", [&](std::string& s) { put(s, at.rowNumbers + 8, std::int64_t{-1}); },
       "each row once"},
      {"a row twice",
       [&](std::string& s) { put(s, at.rowNumbers + 8, std::int64_t(get(s, at.rowNumbers))); },
       "each row once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string crafted = bytes;
    c.craft(crafted);
    sealCodes(crafted, at);
    std::ofstream(b.path, std::ios::binary | std::ios::trunc) << crafted;
    std::string reason;
    EXPECT_FALSE(AnnIndex::open(b.path, stampOf('a'), b.engine, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  // Sealing alone changes nothing: the codes as built are used.
  std::string resealed = bytes;
  sealCodes(resealed, at);
  EXPECT_EQ(resealed, bytes);
  std::ofstream(b.path, std::ios::binary | std::ios::trunc) << resealed;
  std::string reason;
  EXPECT_TRUE(AnnIndex::open(b.path, stampOf('a'), b.engine, reason)) << reason;
}

}  // namespace
}  // namespace varnex::cli
