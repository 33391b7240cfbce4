#include "tools/parts/DuplicateFinder.h"

#include "tools/parts/ShapeComparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace varnex::cli {
namespace {

// Rows of 8 values in clusters of near copies, with sizes spread over two decades and a few
// degenerate ones (a flat part's zero volume, a missing value), and mirrors for some rows.
IndexVectors clusteredRows(std::size_t rows) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  IndexVectors v;
  v.dimension = 8;
  v.preconditionDimension = 5;
  for (std::size_t r = 0; r < rows; ++r) {
    v.ids.push_back(std::int64_t(r + 1));
    const std::size_t cluster = r % 7;
    for (std::size_t i = 0; i < 8; ++i) {
      v.values.push_back(float((cluster * 3 + i) % 8) / 28.0f + 0.01f * unit(gen));
    }
    const float size = std::exp(std::log(100.0f) * float(cluster) / 7.0f) * (1 + 0.1f * unit(gen));
    float volume = r % 11 == 0 ? 0.0f : size * size * size;
    float area = r % 13 == 0 ? NAN : size * size;
    for (float x : {size, size, size, area, volume}) v.preconditions.push_back(x);
    v.hasMirror.push_back(r % 3 == 0);
    for (std::size_t i = 0; i < 8; ++i) v.mirrors.push_back(v.values[r * 8 + (7 - i)]);
  }
  return v;
}

TEST(DuplicateFinder, PrunedSearchFindsExactlyThePairsOfTheFullComparison) {
  const IndexVectors v = clusteredRows(300);
  DuplicateFinder finder(v);
  for (const bool shapeOnly : {false, true}) {
    for (const double maxDistance : {0.02, 0.1, 0.5}) {
      DuplicateSettings settings;
      settings.shapeOnly = shapeOnly;
      settings.maxDistance = maxDistance;
      std::vector<std::pair<std::size_t, std::size_t>> expected;
      for (std::size_t a = 0; a < v.ids.size(); ++a) {
        for (std::size_t b = a + 1; b < v.ids.size(); ++b) {
          DuplicatePair p = finder.measure(a, b, shapeOnly);
          if (p.directDistance <= maxDistance || p.mirrorDistance <= maxDistance) {
            expected.emplace_back(a, b);
          }
        }
      }
      ASSERT_FALSE(expected.empty());
      for (const unsigned threads : {1u, 4u}) {
        settings.threads = threads;
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (const DuplicatePair& p : finder.pairs(settings)) found.emplace_back(p.a, p.b);
        EXPECT_EQ(found, expected) << shapeOnly << " " << maxDistance << " " << threads;
      }
      if (!shapeOnly && maxDistance < 0.2) {
        // The size window spares most of the pairs.
        EXPECT_LT(finder.comparisons(), v.ids.size() * (v.ids.size() - 1) / 4);
      }
    }
  }
}

TEST(DuplicateFinder, GroupsAreChainsOfPairsAndMirrorPairsStandApart) {
  IndexVectors v;
  v.dimension = 2;
  // Rows 0-1-2 a chain (0 to 2 beyond the distance), 3 a mirror image of 0, 4 apart.
  v.ids = {1, 2, 3, 4, 5};
  v.values = {1, 0, 0.95f, 0.05f, 0.9f, 0.1f, 0, 1, 0.5f, 0.5f};
  v.mirrors = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  v.hasMirror = {1, 0, 0, 0, 0};
  DuplicateSettings settings;
  settings.shapeOnly = true;
  settings.maxDistance = 0.15;
  settings.sameGeometry = 0.02;
  DuplicateFinder finder(v);
  DuplicateGroups g = finder.group(finder.pairs(settings), settings);
  EXPECT_TRUE(g.sameGeometry.empty());
  EXPECT_EQ(g.nearVariants, (std::vector<std::vector<std::size_t>>{{0, 1, 2}}));
  ASSERT_EQ(g.mirrorPairs.size(), 1u);
  EXPECT_EQ(g.mirrorPairs[0].a, 0u);
  EXPECT_EQ(g.mirrorPairs[0].b, 3u);
  EXPECT_EQ(g.mirrorPairs[0].mirror, 0.0f);
}

TEST(DuplicateFinder, ASymmetricPartHasNoMirrorImageButItsCopy) {
  // Row 0 is its own mirror image within noise (chirality 0.0016); row 1, a copy 0.002 away, is
  // far nearer to 0's mirror (0.0004) than to 0 itself, which must not make the two mirror images.
  IndexVectors v;
  v.dimension = 2;
  v.ids = {1, 2};
  v.values = {0.5f, 0.5f, 0.501f, 0.499f};
  v.mirrors = {0.5008f, 0.4992f, 0, 0};
  v.hasMirror = {1, 0};
  DuplicateSettings settings;
  settings.shapeOnly = true;
  settings.maxDistance = 0.1;
  settings.sameGeometry = 0.02;
  DuplicateFinder finder(v);
  EXPECT_LT(finder.chirality(0), ShapeComparison::kChiralNoise);
  DuplicateGroups g = finder.group(finder.pairs(settings), settings);
  EXPECT_TRUE(g.mirrorPairs.empty());
  EXPECT_EQ(g.sameGeometry, (std::vector<std::vector<std::size_t>>{{0, 1}}));
}

}  // namespace
}  // namespace varnex::cli
