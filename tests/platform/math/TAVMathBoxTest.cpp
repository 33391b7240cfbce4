/*
 * Checks an axis-aligned box that is built from two corners or starts empty and grows by added
 * points. The tests read the result through GetLow, GetHigh, Contains and IsEmpty. Much of the
 * care goes to NaN: the constructor and AddInside treat it differently, and an empty box must not
 * be mistaken for one at the origin.
 */
#include "platform/math/TAVMathBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TAVMathBox, CornersGiveComponentwiseMinAndMax) {
  const struct {
    TAVMathPoint a, b, low, high;
  } cases[] = {
      {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
      {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
      {{5, -1, 7}, {-5, 1, 2}, {-5, -1, 2}, {5, 1, 7}},
      {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {4, 4, 4}},
  };
  for (const auto& c : cases) {
    // The third constructor argument makes no difference to the resulting box for these values.
    for (unsigned char flag : {0, 1, 2}) {
      const TAVMathBox box(c.a, c.b, flag);
      EXPECT_FALSE(box.IsEmpty());
      EXPECT_EQ(box.GetLow(), c.low);
      EXPECT_EQ(box.GetHigh(), c.high);
      EXPECT_TRUE(box.Contains(c.a));
      EXPECT_TRUE(box.Contains(c.b));
    }
  }
}

TEST(TAVMathBox, NaNCornerCoordinateTakesTheOtherCornersValue) {
  // Only x is NaN in one corner, so both bounds of x become 3, while y and z still span 0 to 1.
  const TAVMathBox first(TAVMathPoint(kNaN, 0, 0), TAVMathPoint(3, 1, 1));
  EXPECT_EQ(first.GetLow(), TAVMathPoint(3, 0, 0));
  EXPECT_EQ(first.GetHigh(), TAVMathPoint(3, 1, 1));
  const TAVMathBox second(TAVMathPoint(3, 0, 0), TAVMathPoint(kNaN, 1, 1));
  EXPECT_EQ(second.GetLow(), TAVMathPoint(3, 0, 0));
  EXPECT_EQ(second.GetHigh(), TAVMathPoint(3, 1, 1));

  // With NaN in both corners there is no value to take, so y stays NaN and the box contains no
  // point until a real y arrives. Adding y = 2 then sets both y bounds to 2.
  TAVMathBox both(TAVMathPoint(0, kNaN, 0), TAVMathPoint(1, kNaN, 1));
  EXPECT_TRUE(std::isnan(both.GetLow().GetY()));
  EXPECT_TRUE(std::isnan(both.GetHigh().GetY()));
  EXPECT_FALSE(both.Contains(TAVMathPoint(0, 0, 0)));
  both.AddInside(TAVMathPoint(0.5, 2, 0.5));
  EXPECT_EQ(both.GetLow(), TAVMathPoint(0, 2, 0));
  EXPECT_EQ(both.GetHigh(), TAVMathPoint(1, 2, 1));
}

TEST(TAVMathBox, EmptyBoxHoldsNothingAndFirstAddMakesAPointBox) {
  TAVMathBox box;
  EXPECT_TRUE(box.IsEmpty());
  // The corners of an empty box read as the origin, so only IsEmpty tells it from a point box
  // there.
  EXPECT_EQ(box.GetLow(), TAVMathPoint(0, 0, 0));
  EXPECT_EQ(box.GetHigh(), TAVMathPoint(0, 0, 0));
  EXPECT_FALSE(box.Contains(TAVMathPoint(0, 0, 0)));
  box.AddInside(TAVMathPoint(5, 6, 7));
  EXPECT_FALSE(box.IsEmpty());
  EXPECT_EQ(box.GetLow(), TAVMathPoint(5, 6, 7));
  EXPECT_EQ(box.GetHigh(), TAVMathPoint(5, 6, 7));
  EXPECT_FALSE(box.Contains(TAVMathPoint(0, 0, 0)));  // the origin was never added
  EXPECT_NE(box, TAVMathBox());
}

TEST(TAVMathBox, AddInsideGrowsJustEnough) {
  TAVMathBox box(TAVMathPoint(0, 0, 0), TAVMathPoint(1, 1, 1));
  // The steps share one box, so each row starts from the bounds of the row before and the order
  // matters. In the last row a NaN in x discards the whole point; its y and z of 9 are not taken
  // either.
  const struct {
    TAVMathPoint added, low, high;
  } steps[] = {
      {{0.5, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}},  // inside: unchanged
      {{1, 0, 1}, {0, 0, 0}, {1, 1, 1}},        // on a face: unchanged
      {{2, 0.5, 0.5}, {0, 0, 0}, {2, 1, 1}},    // one axis
      {{-1, -2, 3}, {-1, -2, 0}, {2, 1, 3}},    // all axes
      {{kNaN, 9, 9}, {-1, -2, 0}, {2, 1, 3}},   // NaN: unchanged
  };
  for (const auto& s : steps) {
    box.AddInside(s.added);
    EXPECT_EQ(box.GetLow(), s.low);
    EXPECT_EQ(box.GetHigh(), s.high);
  }
  TAVMathBox empty;
  // A point with a NaN must not count as the first point, or the box would stop being empty.
  empty.AddInside(TAVMathPoint(kNaN, 0, 0));
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(TAVMathBox, CopyIsAWholeValue) {
  TAVMathBox box(TAVMathPoint(0, 0, 0), TAVMathPoint(1, 1, 1));
  const TAVMathBox copy = box;
  box.AddInside(TAVMathPoint(10, 10, 10));
  EXPECT_EQ(copy.GetHigh(), TAVMathPoint(1, 1, 1));
  EXPECT_NE(copy, box);
}

}  // namespace
