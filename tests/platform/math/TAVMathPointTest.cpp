/*
 * Checks distances between points, point and vector arithmetic, and the narrowing of a point to
 * floats. The distance cases sit where a plain root of summed squares fails: equal infinities,
 * squares outside the range of double, and NaN.
 */
#include "platform/math/TAVMathPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/math/TAVMathPointf.h"
#include "platform/math/TAVMathVector.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TAVMathPoint, DistanceIsExactlyZeroForCoincidingPoints) {
  // Infinity minus infinity is NaN, so equal infinite coordinates have to be recognised before
  // subtracting to give 0.
  const TAVMathPoint cases[] = {
      {0, 0, 0},    {1.1, -2.2, 3.3}, {1e300, -1e300, 1e-300}, {-0.0, 0.0, -0.0},
      {kInf, 1, 2}, {-kInf, kInf, 0}, {5e-324, 0, 0},
  };
  for (const auto& p : cases) {
    SCOPED_TRACE(p.GetX());
    const TAVMathPoint q(p.GetX(), p.GetY(), p.GetZ());
    EXPECT_EQ(p.DistanceTo(q), 0.0);
  }
  EXPECT_EQ(TAVMathPoint(0.0, 0.0, 0.0).DistanceTo(TAVMathPoint(-0.0, -0.0, -0.0)), 0.0);
}

TEST(TAVMathPoint, DistanceOfDistinctPoints) {
  // 3e200 squared would be 9e400, past the largest double of about 1.8e308, and 3e-200 squared
  // would vanish to 0. The differences therefore need scaling before they are squared.
  const struct {
    TAVMathPoint a, b;
    double expected;
  } cases[] = {
      {{0, 0, 0}, {3, 4, 0}, 5.0},
      {{1, 2, 3}, {1, 2, 3.5}, 0.5},
      {{-1, -1, -1}, {1, 1, 1}, std::sqrt(12.0)},
      // squares that would overflow or underflow a plain sum
      {{0, 0, 0}, {3e200, 4e200, 0}, 5e200},
      {{0, 0, 0}, {3e-200, 4e-200, 0}, 5e-200},
      {{0, 0, 0}, {5e-324, 0, 0}, 5e-324},
      {{0, 0, 0}, {kInf, 0, 0}, kInf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_DOUBLE_EQ(c.a.DistanceTo(c.b), c.expected);
    EXPECT_DOUBLE_EQ(c.b.DistanceTo(c.a), c.expected);
    EXPECT_GT(c.a.DistanceTo(c.b), 0.0);
  }
}

TEST(TAVMathPoint, NaNCoordinatePropagatesToTheDistance) {
  const TAVMathPoint nanPoint(0, kNaN, 0);
  EXPECT_TRUE(std::isnan(nanPoint.DistanceTo(TAVMathPoint(0, 0, 0))));
  EXPECT_TRUE(std::isnan(TAVMathPoint(0, 0, 0).DistanceTo(nanPoint)));
  // NaN wins even over a point compared with itself, so coinciding points give 0 only when no
  // coordinate is NaN.
  EXPECT_TRUE(std::isnan(nanPoint.DistanceTo(nanPoint)));
  // Infinity in x must not hide the NaN in y; std::hypot would return infinity for such a pair.
  EXPECT_TRUE(std::isnan(TAVMathPoint(kInf, 0, 0).DistanceTo(TAVMathPoint(1, kNaN, 0))));
}

TEST(TAVMathPoint, PointAndVectorArithmetic) {
  const TAVMathPoint p(1, 2, 3);
  const TAVMathVector v(0.5, -2, 10);
  EXPECT_EQ(p + v, TAVMathPoint(1.5, 0, 13));
  // These values and their sums are exact in binary, so subtracting gives back the same vector
  // without rounding.
  EXPECT_EQ((p + v) - p, v);
  double x = 0, y = 0, z = 0;
  p.GetCoord(x, y, z);
  EXPECT_EQ(TAVMathPoint(x, y, z), p);
}

TEST(TAVMathPointf, ConvertsEachCoordinateToTheNearestFloat) {
  // -1e-50 is too small for a float and becomes zero, while 1e40 exceeds the float maximum of
  // about 3.4e38 and becomes infinite. Equality treats both zeros alike, so the sign of y is not
  // checked.
  const TAVMathPointf f(TAVMathPoint(0.1, -1e-50, 1e40));
  EXPECT_EQ(f.GetX(), 0.1f);
  EXPECT_EQ(f.GetY(), -0.0f);
  EXPECT_TRUE(std::isinf(f.GetZ()));
}

}  // namespace
