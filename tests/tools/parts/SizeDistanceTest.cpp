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
  // The first value pair varies; the other four are equal, so the mean is the pair's term / 5.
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
    const std::vector<float> a = {c.a, 1, 2, 4, 8};
    const std::vector<float> b = {c.b, 1, 2, 4, 8};
    const double mean = SizeDistance::meanLogRatio(a, b);
    EXPECT_NEAR(mean, c.term / 5, 1e-12);
    EXPECT_EQ(SizeDistance::meanLogRatio(b, a), mean);
  }
}

TEST(SizeDistance, MissingValuesCountAsTheCapAndExtraValuesAreIgnored) {
  const double cap = std::log(SizeDistance::kMaxRatio);
  const std::vector<float> five = {1, 2, 3, 4, 5};
  const std::vector<float> three = {1, 2, 3};
  const std::vector<float> seven = {1, 2, 3, 4, 5, 100, -1};
  EXPECT_NEAR(SizeDistance::meanLogRatio(five, three), 2 * cap / 5, 1e-12);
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
