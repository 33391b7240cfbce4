/*
 * Checks vector arithmetic and the parallel test near the ends of the double range as well as for
 * everyday values. The parallel cases run from one table, each asked in both directions, with
 * opposite directions counted as parallel and zero, NaN or infinite vectors as not.
 */
#include "platform/math/TAVMathVector.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TAVMathVector, IsParallel) {
  const struct {
    const char* name;
    TAVMathVector a, b;
    unsigned char expected;
  } cases[] = {
      {"same", {0, 0, 1}, {0, 0, 1}, 1},
      {"different lengths", {1, 2, 3}, {2, 4, 6}, 1},
      {"opposite", {0, 0, 1}, {0, 0, -5}, 1},
      {"opposite oblique", {1, -2, 3}, {-0.5, 1, -1.5}, 1},
      {"perpendicular", {1, 0, 0}, {0, 1, 0}, 0},
      {"oblique", {1, 1, 0}, {1, 0, 0}, 0},
      {"within tolerance", {1, 0, 0}, {1, 1e-12, 0}, 1},
      {"beyond tolerance", {1, 0, 0}, {1, 1e-6, 0}, 0},
      {"very long", {1e300, 2e300, 0}, {1e300, 2e300, 0}, 1},
      {"very long not parallel", {1e300, 0, 0}, {0, 1e300, 0}, 0},
      {"very short", {1e-300, 1e-300, 0}, {3e-300, 3e-300, 0}, 1},
      {"tiny against huge", {1e-300, 0, 0}, {1e300, 0, 0}, 1},
      {"zero first", {0, 0, 0}, {1, 0, 0}, 0},
      {"zero second", {1, 0, 0}, {0, 0, 0}, 0},
      {"zero both", {0, 0, 0}, {0, 0, 0}, 0},
      {"NaN first", {kNaN, 0, 0}, {1, 0, 0}, 0},
      {"NaN second", {1, 0, 0}, {1, kNaN, 0}, 0},
      {"NaN both", {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, 0},
      {"infinite", {kInf, 0, 0}, {1, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Asked both ways round, so a tolerance scaled by just one of the two lengths would show up,
    // as with 1e-300 against 1e300.
    EXPECT_EQ(c.a.IsParallel(c.b), c.expected);
    EXPECT_EQ(c.b.IsParallel(c.a), c.expected);
  }
}

TEST(TAVMathVector, NormDotCross) {
  EXPECT_EQ(TAVMathVector(2, 3, 6).Norm(), 7.0);
  EXPECT_EQ(TAVMathVector().Norm(), 0.0);
  // Squaring 3e250 would overflow to infinity and squaring 3e-250 would underflow to zero, so Norm
  // cannot simply sum the squares.
  EXPECT_DOUBLE_EQ(TAVMathVector(0, 3e250, 4e250).Norm(), 5e250);
  EXPECT_DOUBLE_EQ(TAVMathVector(0, 3e-250, 4e-250).Norm(), 5e-250);
  EXPECT_EQ(TAVMathVector(1, 2, 3).Dot(TAVMathVector(4, -5, 6)), 12.0);
  EXPECT_EQ(TAVMathVector(1, 0, 0).Cross(TAVMathVector(0, 1, 0)), TAVMathVector(0, 0, 1));
  EXPECT_EQ(TAVMathVector(0, 1, 0).Cross(TAVMathVector(1, 0, 0)), TAVMathVector(0, 0, -1));
  // x = 2 * 6 - 3 * 5 = -3, y = 3 * 4 - 1 * 6 = 6, z = 1 * 5 - 2 * 4 = -3.
  EXPECT_EQ(TAVMathVector(1, 2, 3).Cross(TAVMathVector(4, 5, 6)), TAVMathVector(-3, 6, -3));
}

}  // namespace
