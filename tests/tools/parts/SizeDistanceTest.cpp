#include "tools/parts/SizeDistance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace varnex::cli {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SizeDistance, EachValuePairFollowsTheGuardRule) {
  const double cap = std::log(SizeDistance::kMaxRatio);
  // The second value (e2, a term of weight 1) varies; the others are equal, so the mean is the
  // pair's term / 4.5 (the weights' sum).
  struct Case {
    const char* name;
    float a;
    float b;
    double term;
  } cases[] = {
      {"equal", 3, 3, 0},
      {"twice", 6, 3, std::log(2.0)},
      {"half: symmetric", 3, 6, std::log(2.0)},
      {"beyond the cap", 1e-3f, 1e6f, cap},
      {"both zero: equally degenerate", 0, 0, 0},
      {"both negative", -1, -5, 0},
      {"zero against positive", 0, 3, cap},
      {"positive against negative", 3, -3, cap},
      {"NaN", kNaN, 3, cap},
      {"both NaN", kNaN, kNaN, cap},
      {"infinity", kInf, 3, cap},
      {"both infinite", kInf, kInf, cap},
      {"largest floats", 3.4e38f, 1e-38f, cap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> a = {16, c.a, 2, 4, 8};
    const std::vector<float> b = {16, c.b, 2, 4, 8};
    const double mean = SizeDistance::meanLogRatio(a, b);
    EXPECT_NEAR(mean, c.term / 4.5, 1e-12);
    EXPECT_EQ(SizeDistance::meanLogRatio(b, a), mean);
  }
}

TEST(SizeDistance, CountsTheCrossSectionFullyAndTheLengthHalf) {
  const double ln2 = std::log(2.0);
  const std::vector<float> part = {10, 4, 2, 100, 50};  // e1, e2, e3, area, volume
  // Term weights: e1 1/2; e2, e3, area / e1, volume / e1 1 each; the mean divides by 4.5.
  struct Case {
    const char* name;
    std::vector<float> other;
    double weighted;  // sum of weight x |ln ratio| of the terms, in units of ln 2
  } cases[] = {
      {"twice as long: only the length differs", {20, 4, 2, 200, 100}, 0.5},
      {"scaled by 2", {20, 8, 4, 400, 400}, 0.5 + 1 + 1 + 1 + 2},
      {"e1 alone doubled: area and volume per length halve", {20, 4, 2, 100, 50}, 0.5 + 1 + 1},
      {"e2 alone doubled", {10, 8, 2, 100, 50}, 1},
      {"e3 alone doubled", {10, 4, 4, 100, 50}, 1},
      {"area alone doubled", {10, 4, 2, 200, 50}, 1},
      {"volume alone doubled", {10, 4, 2, 100, 100}, 1},
      {"twice as wide and long (two rows)", {20, 8, 2, 400, 200}, 0.5 + 1 + 1 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(SizeDistance::meanLogRatio(part, c.other), c.weighted * ln2 / 4.5, 1e-12);
    EXPECT_NEAR(SizeDistance::meanLogRatio(c.other, part), c.weighted * ln2 / 4.5, 1e-12);
  }
}

TEST(SizeDistance, DegenerateLengthOrVolumeFollowsTheGuardRule) {
  const double cap = std::log(SizeDistance::kMaxRatio);
  // Two open surfaces (volume at most 0) compare on the other terms alone.
  EXPECT_NEAR(SizeDistance::meanLogRatio(std::vector<float>{10, 4, 2, 100, 0},
                                         std::vector<float>{10, 4, 2, 100, -3}),
              0.0, 1e-12);
  // An open surface against a closed one: the volume term is capped.
  EXPECT_NEAR(SizeDistance::meanLogRatio(std::vector<float>{10, 4, 2, 100, 0},
                                         std::vector<float>{10, 4, 2, 100, 50}),
              cap / 4.5, 1e-12);
  // No length: the lengths are equally degenerate, but both quotients are undefined and capped,
  // even between two such parts.
  EXPECT_NEAR(SizeDistance::meanLogRatio(std::vector<float>{0, 4, 2, 100, 50},
                                         std::vector<float>{0, 4, 2, 100, 50}),
              2 * cap / 4.5, 1e-12);
}

TEST(SizeDistance, MissingValuesCountAsTheCapAndExtraValuesAreIgnored) {
  const double cap = std::log(SizeDistance::kMaxRatio);
  const std::vector<float> five = {1, 2, 3, 4, 5};
  const std::vector<float> three = {1, 2, 3};
  const std::vector<float> seven = {1, 2, 3, 4, 5, 100, -1};
  // Without area and volume the two quotient terms are missing.
  EXPECT_NEAR(SizeDistance::meanLogRatio(five, three), 2 * cap / 4.5, 1e-12);
  EXPECT_NEAR(SizeDistance::meanLogRatio({}, {}), cap, 1e-12);
  EXPECT_EQ(SizeDistance::meanLogRatio(five, seven), 0.0);
}

TEST(SizeDistance, RatioAndCombinedDistance) {
  EXPECT_EQ(SizeDistance::ratio(0), 1.0);
  EXPECT_NEAR(SizeDistance::ratio(std::log(SizeDistance::kMaxRatio)), SizeDistance::kMaxRatio,
              1e-9);
  EXPECT_NEAR(SizeDistance::combined(0.1, 0.5, false), 0.1 + SizeDistance::kWeight * 0.5, 1e-15);
  EXPECT_EQ(SizeDistance::combined(0.1, 0.5, true), 0.1);
}

}  // namespace
}  // namespace varnex::cli
