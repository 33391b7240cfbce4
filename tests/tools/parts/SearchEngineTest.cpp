#include "tools/parts/SearchEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>

#include "tools/parts/SizeDistance.h"

namespace varnex::cli {
namespace {

// Rows of small integers: float sums are then exact, so a plain integer brute force is the
// reference, and equal distances (ties) are frequent enough to test their order.
IndexVectors integerRows(std::size_t rows, std::size_t dim, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> value(0, 4);
  IndexVectors v;
  v.dimension = dim;
  for (std::size_t r = 0; r < rows; ++r) {
    v.ids.push_back(static_cast<std::int64_t>(r * 3 + 7));  // ids unlike row numbers
    for (std::size_t i = 0; i < dim; ++i) v.values.push_back(float(value(gen)));
  }
  return v;
}

std::vector<float> integerQuery(std::size_t dim, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> value(0, 4);
  std::vector<float> q(dim);
  for (float& x : q) x = float(value(gen));
  return q;
}

// (distance, id, mirror) of the k nearest rows, by an exact brute force.
std::vector<std::tuple<long, std::int64_t, bool>> reference(const IndexVectors& v,
                                                            const std::vector<float>& q,
                                                            const std::vector<float>& m,
                                                            std::size_t k) {
  std::vector<std::tuple<long, std::int64_t, bool>> all;
  for (std::size_t r = 0; r < v.ids.size(); ++r) {
    long d = 0;
    long dm = 0;
    for (std::size_t i = 0; i < v.dimension; ++i) {
      d += std::lround(std::fabs(q[i] - v.values[r * v.dimension + i]));
      if (!m.empty()) dm += std::lround(std::fabs(m[i] - v.values[r * v.dimension + i]));
    }
    bool mirror = !m.empty() && dm < d;
    all.emplace_back(mirror ? dm : d, v.ids[r], mirror);
  }
  std::sort(all.begin(), all.end());
  if (all.size() > k) all.resize(k);
  return all;
}

struct BruteForceCase {
  std::size_t rows;
  std::size_t dim;
  std::size_t k;
  bool mirror;
  unsigned threads;
  bool sizes = false;  // with the size term, over rows of random sizes
};

void PrintTo(const BruteForceCase& c, std::ostream* os) {
  *os << c.rows << " rows of " << c.dim << ", k " << c.k << (c.mirror ? ", mirror, " : ", ")
      << c.threads << " threads" << (c.sizes ? ", sizes" : "");
}

// Five size values per row, powers of two and a few zeros, so that size terms often tie.
std::vector<float> sizeRows(std::size_t rows, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> exponent(-1, 3);
  std::vector<float> out;
  for (std::size_t i = 0; i < rows * SizeDistance::kValues; ++i) {
    const int e = exponent(gen);
    out.push_back(e < 0 ? 0.0f : float(1 << e));
  }
  return out;
}

// The k nearest by shape L1 plus size term, each summed as the engine's contract says: the
// float L1 (exact here) plus the float of the weighted size term.
std::vector<std::pair<float, std::int64_t>> sizeReference(const IndexVectors& v,
                                                          const std::vector<float>& q,
                                                          const std::vector<float>& m,
                                                          const std::vector<float>& qSizes,
                                                          std::size_t k) {
  std::vector<std::pair<float, std::int64_t>> all;
  const std::size_t pd = v.preconditionDimension;
  for (std::size_t r = 0; r < v.ids.size(); ++r) {
    long d = 0;
    long dm = 0;
    for (std::size_t i = 0; i < v.dimension; ++i) {
      d += std::lround(std::fabs(q[i] - v.values[r * v.dimension + i]));
      if (!m.empty()) dm += std::lround(std::fabs(m[i] - v.values[r * v.dimension + i]));
    }
    const long shape = m.empty() ? d : std::min(d, dm);
    const double term = SizeDistance::meanLogRatio(
        qSizes, std::span<const float>(v.preconditions.data() + r * pd, pd));
    all.emplace_back(float(shape) + static_cast<float>(SizeDistance::kWeight * term), v.ids[r]);
  }
  std::sort(all.begin(), all.end());
  if (all.size() > k) all.resize(k);
  return all;
}

class SearchEngineBruteForce : public ::testing::TestWithParam<BruteForceCase> {};

TEST_P(SearchEngineBruteForce, GivesTheExactNearestInDistanceThenIdOrder) {
  const BruteForceCase& c = GetParam();
  IndexVectors rows = integerRows(c.rows, c.dim, 11);
  std::vector<float> q = integerQuery(c.dim, 12);
  std::vector<float> m = c.mirror ? integerQuery(c.dim, 13) : std::vector<float>{};
  SearchQuery query;
  query.signature = q;
  query.mirror = m;
  query.k = c.k;
  query.threads = c.threads;
  if (c.sizes) {
    // The size term moves parts across the pruning bound: the nearest must stay exact.
    rows.preconditionDimension = SizeDistance::kValues;
    rows.preconditions = sizeRows(c.rows, 14);
    const std::vector<float> qSizes = {2, 4, 1, 0, 8};
    const auto expected = sizeReference(rows, q, m, qSizes, c.k);
    SearchEngine engine(rows);
    query.preconditions = qSizes;
    std::vector<SearchHit> hits = engine.search(query);
    ASSERT_EQ(hits.size(), expected.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].distance, expected[i].first) << "rank " << i;
      EXPECT_EQ(hits[i].id, expected[i].second) << "rank " << i;
      EXPECT_LE(hits[i].shape, hits[i].distance) << "rank " << i;
    }
    return;
  }
  auto expected = reference(rows, q, m, c.k);
  SearchEngine engine(rows);
  query.shapeOnly = true;
  std::vector<SearchHit> hits = engine.search(query);
  ASSERT_EQ(hits.size(), expected.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].distance, float(std::get<0>(expected[i]))) << "rank " << i;
    EXPECT_EQ(hits[i].id, std::get<1>(expected[i])) << "rank " << i;
    EXPECT_EQ(hits[i].mirror, std::get<2>(expected[i])) << "rank " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchEngineBruteForce,
    ::testing::Values(BruteForceCase{1000, 37, 1, false, 1},  // length not a multiple of 8
                      BruteForceCase{1000, 37, 25, true, 1},
                      BruteForceCase{1000, 130, 10, false, 1},  // several bound checks
                      BruteForceCase{50, 16, 80, true, 1},      // k above the row count
                      BruteForceCase{40000, 70, 15, true, 7},   // many threads, ties across slices
                      BruteForceCase{40000, 70, 15, false, 16},
                      BruteForceCase{0, 8, 5, false, 4},  // nothing indexed
                      BruteForceCase{1000, 37, 25, false, 1, true},
                      BruteForceCase{40000, 70, 15, true, 7, true}),
    [](const ::testing::TestParamInfo<BruteForceCase>& info) {
      const BruteForceCase& c = info.param;
      return std::to_string(c.rows) + "rows_" + std::to_string(c.dim) + "dim_k" +
             std::to_string(c.k) + (c.mirror ? "_mirror_" : "_") + std::to_string(c.threads) +
             "threads" + (c.sizes ? "_sizes" : "");
    });

TEST(SearchEngine, SameHitsWhateverTheThreadCount) {
  IndexVectors rows = integerRows(60000, 24, 21);
  std::vector<float> q = integerQuery(24, 22);
  SearchEngine engine(rows);
  SearchQuery query;
  query.signature = q;
  query.k = 40;
  query.threads = 1;
  std::vector<SearchHit> one = engine.search(query);
  for (unsigned threads : {2u, 5u, 14u}) {
    query.threads = threads;
    std::vector<SearchHit> many = engine.search(query);
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(many[i].id, one[i].id) << threads << " threads, rank " << i;
      EXPECT_EQ(many[i].distance, one[i].distance);
    }
  }
}

TEST(SearchEngine, MirrorMatchIsReportedAndATieStaysDirect) {
  IndexVectors v;
  v.dimension = 4;
  v.ids = {1, 2, 3};
  v.values = {1, 0, 0,    0,  // the query itself
              0, 1, 0,    0,  // the query's mirror
              0, 0, 0.5f, 0.5f};
  SearchEngine engine(v);
  std::vector<float> q = {1, 0, 0, 0};
  std::vector<float> m = {0, 1, 0, 0};
  SearchQuery query;
  query.signature = q;
  query.mirror = m;
  query.k = 3;
  query.shapeOnly = true;
  auto hits = engine.search(query);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].id, 1);
  EXPECT_FALSE(hits[0].mirror);
  EXPECT_EQ(hits[1].id, 2);
  EXPECT_TRUE(hits[1].mirror);
  EXPECT_EQ(hits[1].distance, 0.0f);
  EXPECT_EQ(hits[2].id, 3);
  EXPECT_FALSE(hits[2].mirror);  // 2 both ways: equal distances count as direct
  EXPECT_EQ(hits[2].distance, 2.0f);
}

TEST(SearchEngine, RefusesQueriesOfAnotherLength) {
  SearchEngine engine(integerRows(10, 8, 1));
  std::vector<float> shortQuery(7, 0.0f);
  std::vector<float> q(8, 0.0f);
  std::vector<float> badMirror(3, 0.0f);
  SearchQuery query;
  query.k = 5;
  query.signature = shortQuery;
  EXPECT_TRUE(engine.search(query).empty());
  query.signature = q;
  query.mirror = badMirror;
  EXPECT_TRUE(engine.search(query).empty());
  query.mirror = {};
  query.k = 0;
  EXPECT_TRUE(engine.search(query).empty());
}

TEST(SearchEngine, SizeFilterKeepsPartsWithinTheRatioOnEveryExtent) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  IndexVectors v;
  v.dimension = 2;
  v.preconditionDimension = 3;
  struct Row {
    std::int64_t id;
    std::array<float, 3> pre;
    bool admitted;
  };
  // Query extents 10, 4, 2 and ratio 2.
  const Row rows[] = {
      {1, {10, 4, 2}, true},      // same size
      {2, {20, 8, 4}, true},      // exactly twice: at the limit
      {3, {5, 2, 1}, true},       // exactly half
      {4, {20.5, 4, 2}, false},   // first extent just over
      {5, {10, 4, 0.9f}, false},  // last extent too small
      {6, {10, 4, 0}, false},     // flat: no ratio
      {7, {10, 4, nan}, false},   // unknown
  };
  for (const Row& r : rows) {
    v.ids.push_back(r.id);
    v.values.insert(v.values.end(), {0, 0});
    v.preconditions.insert(v.preconditions.end(), r.pre.begin(), r.pre.end());
  }
  SearchEngine engine(v);
  std::vector<float> q = {0, 0};
  std::vector<float> sizes = {10, 4, 2};
  std::vector<std::size_t> at = {0, 1, 2};
  SearchQuery query;
  query.signature = q;
  query.k = 10;
  query.maxSizeRatio = 2.0;
  query.sizes = sizes;
  query.sizeIndices = at;
  std::vector<std::int64_t> found;
  for (const SearchHit& h : engine.search(query)) found.push_back(h.id);
  std::vector<std::int64_t> expected;
  for (const Row& r : rows) {
    if (r.admitted) expected.push_back(r.id);
  }
  EXPECT_EQ(found, expected);

  query.maxSizeRatio.reset();
  EXPECT_EQ(engine.search(query).size(), std::size(rows));
}

TEST(SearchEngine, SizeTermRanksTheSameShapeAtTheQuerysSizeFirst) {
  IndexVectors v;
  v.dimension = 2;
  v.preconditionDimension = SizeDistance::kValues;
  v.ids = {1, 2, 3};
  v.values = {0.5f,     0.5f,      // the same shape, twice the size on every value
              0.53125f, 0.46875f,  // a slightly different shape at the query's size
              0.5f,     0.5f};     // the same shape with no size values (NaN)
  const float nan = std::numeric_limits<float>::quiet_NaN();
  v.preconditions = {20, 8, 4, 64, 128, 10, 4, 2, 16, 16, nan, nan, nan, nan, nan};
  SearchEngine engine(v);
  const std::vector<float> q = {0.5f, 0.5f};
  const std::vector<float> sizes = {10, 4, 2, 16, 16};
  SearchQuery query;
  query.signature = q;
  query.preconditions = sizes;
  query.k = 3;
  // Id 1: e1 (weight 1/2), e2, e3 and area / e1 twice the query's, volume / e1 four times:
  // weighted mean |ln ratio| = (0.5 + 1 + 1 + 1 + 2) ln 2 / 4.5.
  const double term1 = 5.5 * std::log(2.0) / 4.5;
  const auto hits = engine.search(query);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].id, 2);
  EXPECT_FLOAT_EQ(hits[0].distance, 0.0625f);
  EXPECT_FLOAT_EQ(hits[0].sizeRatio, 1.0f);
  EXPECT_EQ(hits[1].id, 1);
  EXPECT_FLOAT_EQ(hits[1].shape, 0.0f);
  EXPECT_FLOAT_EQ(hits[1].distance, static_cast<float>(SizeDistance::kWeight * term1));
  EXPECT_FLOAT_EQ(hits[1].sizeRatio, static_cast<float>(std::exp(term1)));
  EXPECT_EQ(hits[2].id, 3);  // unknown sizes count as the largest ratio
  EXPECT_FLOAT_EQ(hits[2].sizeRatio, static_cast<float>(SizeDistance::kMaxRatio));

  // The shape alone puts the same shapes first, in id order; the ratios are still given.
  query.shapeOnly = true;
  const auto shapeOnly = engine.search(query);
  ASSERT_EQ(shapeOnly.size(), 3u);
  EXPECT_EQ(shapeOnly[0].id, 1);
  EXPECT_EQ(shapeOnly[0].distance, 0.0f);
  EXPECT_FLOAT_EQ(shapeOnly[0].sizeRatio, static_cast<float>(std::exp(term1)));
  EXPECT_EQ(shapeOnly[1].id, 3);
  EXPECT_EQ(shapeOnly[2].id, 2);
}

TEST(SearchEngine, BoundedDistanceStopsOnlyPastTheBound) {
  std::vector<float> a(200, 1.0f);
  std::vector<float> b(200, 0.0f);
  EXPECT_EQ(SearchEngine::l1(a.data(), b.data(), 200, std::numeric_limits<float>::infinity()),
            200.0f);
  EXPECT_EQ(SearchEngine::l1(a.data(), b.data(), 200, 200.0f), 200.0f);  // not past: all of it
  float partial = SearchEngine::l1(a.data(), b.data(), 200, 10.0f);
  EXPECT_GT(partial, 10.0f);
  EXPECT_LT(partial, 200.0f);                                      // stopped early
  EXPECT_EQ(SearchEngine::l1(a.data(), b.data(), 5, 0.0f), 5.0f);  // short rows: no block
}

}  // namespace
}  // namespace varnex::cli
