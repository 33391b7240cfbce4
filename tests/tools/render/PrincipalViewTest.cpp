/*
 * Checks the centroid and three axes computed from a flat list of triangle corners. Parts are
 * built as triangles, moved where needed, flattened by corners() and handed to compute(). The
 * tests pin down the order of the axes, the sign of the first, the handedness, and that the frame
 * follows the part when it is turned or shifted. Bad triangles must not affect the frame, and a
 * surface that yields no usable moments must be refused.
 */
#include "tools/render/PrincipalView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/render/RenderParts.h"

namespace {

// Each triangle becomes nine consecutive doubles, x, y, z per corner, with no separators, so
// anything inserted into the list must also come in nines.
std::vector<double> corners(const RenderParts::Triangles& triangles) {
  std::vector<double> xyz;
  for (const auto& t : triangles) {
    for (const auto& v : t) xyz.insert(xyz.end(), v.begin(), v.end());
  }
  return xyz;
}

// The triple product of the axes is 1 for a right-handed orthonormal frame and -1 for a mirrored
// one, so it checks lengths, right angles and handedness together.
double determinant(const PrincipalView& f) {
  const auto& a = f.axis(0);
  const auto& b = f.axis(1);
  const auto& c = f.axis(2);
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
}

TEST(PrincipalView, AxesFollowTheSpreadsAndMakeARightHandedFrame) {
  // A 12 x 4 x 2 box with a 1 x 1 x 1 lump on its top at the +x, +y corner: the spreads are
  // largest along x, then y, then z.
  RenderParts::Triangles part = PartFiles::box(12, 4, 2);
  const auto lump = RenderParts::moved(PartFiles::box(1, 1, 1),
                                       TAVMathTransformation::Translation(TAVMathVector(11, 3, 2)));
  part.insert(part.end(), lump.begin(), lump.end());
  PrincipalView frame;
  ASSERT_TRUE(frame.compute(corners(part)));
  // The absolute value leaves the sign open, because this test is about which direction each axis
  // follows, not which way it points.
  EXPECT_GT(std::fabs(frame.axis(0)[0]), 0.99);
  EXPECT_GT(std::fabs(frame.axis(1)[1]), 0.99);
  EXPECT_GT(std::fabs(frame.axis(2)[2]), 0.99);
  EXPECT_NEAR(determinant(frame), 1.0, 1e-12);
  // The centroid of the box alone is (6, 2, 1); the lump pulls it towards +x, +y, +z.
  EXPECT_GT(frame.centroid()[0], 6.0);
  EXPECT_GT(frame.centroid()[1], 2.0);
  EXPECT_GT(frame.centroid()[2], 1.0);
}

// A block with a long thin stick: the surface's distribution along the stick has its long tail
// on the stick's side, so the third moment is positive there and the first axis points to it.
TEST(PrincipalView, FirstAxisPointsToTheLongTail) {
  for (double side : {1.0, -1.0}) {
    RenderParts::Triangles part = PartFiles::box(3, 3, 3);
    const auto stick = RenderParts::moved(
        PartFiles::box(20, 0.5f, 0.5f), TAVMathTransformation::Translation(TAVMathVector(3, 1, 1)));
    part.insert(part.end(), stick.begin(), stick.end());
    // Half a turn about z sends the stick from +x to -x. The expected first axis turns with it,
    // and multiplying by side lets one check serve both directions.
    const TAVMathTransformation turn =
        TAVMathTransformation::Rotation(TAVMathVector(0, 0, 1), side > 0 ? 0.0 : M_PI);
    PrincipalView frame;
    ASSERT_TRUE(frame.compute(corners(RenderParts::moved(part, turn))));
    EXPECT_GT(side * frame.axis(0)[0], 0.99) << side;
  }
}

TEST(PrincipalView, FrameMovesWithThePart) {
  const RenderParts::Triangles part = RenderParts::bracket();
  PrincipalView original;
  ASSERT_TRUE(original.compute(corners(part)));
  const TAVMathTransformation moves[] = {
      TAVMathTransformation::Rotation(TAVMathVector(0, 0, 1), M_PI / 2),
      TAVMathTransformation::Rotation(TAVMathVector(1, 0, 0), M_PI),
      TAVMathTransformation::Translation(TAVMathVector(1000, -500, 250)) *
          TAVMathTransformation::Rotation(TAVMathVector(1, 2, 3), 2.1),
  };
  for (const TAVMathTransformation& move : moves) {
    PrincipalView frame;
    ASSERT_TRUE(frame.compute(corners(RenderParts::moved(part, move))));
    const double c[3] = {original.centroid()[0], original.centroid()[1], original.centroid()[2]};
    const TAVMathPoint expected = move.Apply(TAVMathPoint(c[0], c[1], c[2]));
    // moved() rounds corners to float, whose steps near 1000 are about 0.00006, so the moved frame
    // can match the expected one only within a tolerance.
    EXPECT_NEAR(frame.centroid()[0], expected.GetX(), 1e-3);
    EXPECT_NEAR(frame.centroid()[1], expected.GetY(), 1e-3);
    EXPECT_NEAR(frame.centroid()[2], expected.GetZ(), 1e-3);
    for (int i = 0; i < 3; ++i) {
      const auto& a = original.axis(i);
      // An axis is a direction, so it is passed as a vector and must turn with the move without
      // picking up the shift by (1000, -500, 250) that the centroid gets.
      const TAVMathVector turned = move.Apply(TAVMathVector(a[0], a[1], a[2]));
      EXPECT_NEAR(frame.axis(i)[0], turned.GetX(), 1e-4) << "axis " << i;
      EXPECT_NEAR(frame.axis(i)[1], turned.GetY(), 1e-4) << "axis " << i;
      EXPECT_NEAR(frame.axis(i)[2], turned.GetZ(), 1e-4) << "axis " << i;
    }
  }
}

TEST(PrincipalView, MirrorImageStillGetsARightHandedFrame) {
  // Negating x alone has determinant -1. Mirroring the original axes along with the part would
  // therefore give a left-handed frame, and compute() must choose its axes so that the determinant
  // is still 1.
  const double flip[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto mirrored = RenderParts::moved(RenderParts::bracket(),
                                           TAVMathTransformation(flip, TAVMathVector(0, 0, 0)));
  PrincipalView frame;
  ASSERT_TRUE(frame.compute(corners(mirrored)));
  EXPECT_NEAR(determinant(frame), 1.0, 1e-12);
}

TEST(PrincipalView, NonFiniteTrianglesAreLeftOut) {
  std::vector<double> xyz = corners(RenderParts::bracket());
  PrincipalView clean;
  ASSERT_TRUE(clean.compute(xyz));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // These nine numbers are one triangle with a NaN in its second corner. It is placed first so
  // that a computation taking its start from the first triangle would be caught as well; a single
  // NaN in a sum would spoil every later result.
  xyz.insert(xyz.begin(), {0, 0, 0, nan, 1, 0, 0, 1e30, 1});
  PrincipalView frame;
  ASSERT_TRUE(frame.compute(xyz));
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(frame.centroid()[i], clean.centroid()[i]);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(frame.axis(i)[k], clean.axis(i)[k]);
  }
}

TEST(PrincipalView, SurfaceWithoutAreaGivesNoFrame) {
  const double inf = std::numeric_limits<double>::infinity();
  // In the last case the area is 1e150 * 1e150 / 2 = 5e299 and still fits a double, but a second
  // moment multiplies it by a squared length near 1e300, far past the limit of about 1.8e308.
  const std::vector<std::vector<double>> cases = {
      {},
      {0, 0, 0, 1, 1, 1, 2, 2, 2},           // corners on a line
      {0, 0, 0, inf, 0, 0, 0, 1, 0},         // only a non-finite triangle
      {0, 0, 0, 1e150, 0, 0, 0, 1e150, 0}};  // an area, but second moments beyond double
  for (const auto& xyz : cases) {
    PrincipalView frame;
    EXPECT_FALSE(frame.compute(xyz));
    // After a refusal the frame must still be readable, with the first axis along x and the
    // centroid at the origin.
    EXPECT_EQ(frame.axis(0), (PrincipalView::Vec3{1, 0, 0}));
    EXPECT_EQ(frame.centroid(), (PrincipalView::Vec3{0, 0, 0}));
  }
}

}  // namespace
