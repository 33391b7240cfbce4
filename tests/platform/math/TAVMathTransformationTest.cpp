/*
 * Pins how an affine transformation, built from a matrix and a translation or by the rotation,
 * scaling and translation factories, acts on points and on vectors. Each case builds its own
 * transformations and checks what Apply, Determinant, IsIdentity or a product gives, so the cases
 * share no state and can run in any order. Turned points are compared within a tolerance, while
 * many results made of small whole numbers are compared exactly.
 */
#include "platform/math/TAVMathTransformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The tolerance absorbs rounding in sine and cosine: the cosine of kPi / 2 comes out near 6e-17,
// not 0, so exact equality would fail on a quarter turn.
void ExpectNear(const TAVMathPoint& actual, const TAVMathPoint& expected) {
  EXPECT_NEAR(actual.GetX(), expected.GetX(), 1e-12);
  EXPECT_NEAR(actual.GetY(), expected.GetY(), 1e-12);
  EXPECT_NEAR(actual.GetZ(), expected.GetZ(), 1e-12);
}

void ExpectNear(const TAVMathVector& actual, const TAVMathVector& expected) {
  EXPECT_NEAR(actual.GetX(), expected.GetX(), 1e-12);
  EXPECT_NEAR(actual.GetY(), expected.GetY(), 1e-12);
  EXPECT_NEAR(actual.GetZ(), expected.GetZ(), 1e-12);
}

TEST(TAVMathTransformation, DefaultIsIdentity) {
  const TAVMathTransformation t;
  EXPECT_TRUE(t.IsIdentity());
  EXPECT_EQ(t.Determinant(), 1.0);
  EXPECT_EQ(t.Apply(TAVMathPoint(1, -2, 3)), TAVMathPoint(1, -2, 3));
  EXPECT_EQ(t.GetTranslation(), TAVMathVector(0, 0, 0));
  EXPECT_TRUE(TAVMathTransformation::Rotation(TAVMathVector(1, 0, 0), 0.0).IsIdentity());
  EXPECT_TRUE(TAVMathTransformation::Scaling(1.0).IsIdentity());
  EXPECT_FALSE(TAVMathTransformation::Scaling(2.0).IsIdentity());
  // Identity is an exact test without tolerance: even a shift of 1e-300 must count as a move.
  EXPECT_FALSE(TAVMathTransformation::Translation(TAVMathVector(0, 0, 1e-300)).IsIdentity());
}

TEST(TAVMathTransformation, RotationFollowsTheRightHandRule) {
  const struct {
    const char* name;
    TAVMathVector axis;
    double angle;
    TAVMathPoint in, out;
  } cases[] = {
      {"z quarter", {0, 0, 1}, kPi / 2, {1, 0, 0}, {0, 1, 0}},
      {"x quarter", {1, 0, 0}, kPi / 2, {0, 1, 0}, {0, 0, 1}},
      {"y quarter", {0, 1, 0}, kPi / 2, {0, 0, 1}, {1, 0, 0}},
      {"unnormalised axis", {0, 0, 7}, kPi / 2, {1, 0, 0}, {0, 1, 0}},
      {"negative angle", {0, 0, 1}, -kPi / 2, {1, 0, 0}, {0, -1, 0}},
      {"half turn", {0, 0, 1}, kPi, {1, 2, 3}, {-1, -2, 3}},
      {"point on axis stays", {1, 1, 1}, 1.234, {2, 2, 2}, {2, 2, 2}},
      {"diagonal third turn", {1, 1, 1}, 2 * kPi / 3, {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The axis gives a direction only, so {0, 0, 7} must turn like {0, 0, 1}; an axis used
    // unnormalised would also move the determinant below away from 1.
    const auto r = TAVMathTransformation::Rotation(c.axis, c.angle);
    ExpectNear(r.Apply(c.in), c.out);
    EXPECT_NEAR(r.Determinant(), 1.0, 1e-12);
  }
}

TEST(TAVMathTransformation, ZeroOrNonFiniteAxisGivesIdentity) {
  EXPECT_TRUE(TAVMathTransformation::Rotation(TAVMathVector(0, 0, 0), 1.0).IsIdentity());
  EXPECT_TRUE(TAVMathTransformation::Rotation(TAVMathVector(std::nan(""), 0, 1), 1.0).IsIdentity());
}

TEST(TAVMathTransformation, PointsTakeTheTranslationVectorsDoNot) {
  // Stored row by row: for the point (1, 2, 3) row 0 gives -2, plus 10 is 8, and row 1 gives 1,
  // plus 20 is 21. Reading the array by columns would give (12, 19, 33).
  const double m[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const TAVMathTransformation t(m, TAVMathVector(10, 20, 30));
  EXPECT_EQ(t.Apply(TAVMathPoint(1, 2, 3)), TAVMathPoint(8, 21, 33));
  EXPECT_EQ(t.Apply(TAVMathVector(1, 2, 3)), TAVMathVector(-2, 1, 3));
  EXPECT_EQ(t.GetTranslation(), TAVMathVector(10, 20, 30));
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(t.GetMatrix()[k], m[k]);
  }
  // A null matrix stands for the identity matrix, with the translation still applied.
  const TAVMathTransformation fromNull(nullptr, TAVMathVector(1, 0, 0));
  EXPECT_EQ(fromNull.Apply(TAVMathPoint(0, 0, 0)), TAVMathPoint(1, 0, 0));
  EXPECT_EQ(fromNull.Apply(TAVMathVector(0, 1, 0)), TAVMathVector(0, 1, 0));
  const auto move = TAVMathTransformation::Translation(TAVMathVector(1, 2, 3));
  EXPECT_EQ(move.Apply(TAVMathPoint(0, 0, 0)), TAVMathPoint(1, 2, 3));
  EXPECT_EQ(move.Apply(TAVMathVector(4, 5, 6)), TAVMathVector(4, 5, 6));
}

TEST(TAVMathTransformation, ComposedIsThisAfterOther) {
  const auto rotate = TAVMathTransformation::Rotation(TAVMathVector(0, 0, 1), kPi / 2);
  const auto move = TAVMathTransformation::Translation(TAVMathVector(1, 0, 0));
  const auto scale = TAVMathTransformation::Scaling(3.0);
  const TAVMathPoint p(1, 2, 3);
  // rotate after move: (2, 2, 3) -> (-2, 2, 3); move after rotate: (-2, 1, 3) -> (-1, 1, 3)
  ExpectNear((rotate * move).Apply(p), TAVMathPoint(-2, 2, 3));
  ExpectNear((move * rotate).Apply(p), TAVMathPoint(-1, 1, 3));
  ExpectNear((scale * move * rotate).Apply(p), scale.Apply(move.Apply(rotate.Apply(p))));
  ExpectNear((move * scale).Apply(TAVMathVector(1, 1, 1)), TAVMathVector(3, 3, 3));
  EXPECT_TRUE((TAVMathTransformation() * move) == move);
  EXPECT_TRUE((move * TAVMathTransformation()) == move);
}

TEST(TAVMathTransformation, DeterminantMeasuresVolumeAndOrientation) {
  EXPECT_DOUBLE_EQ(TAVMathTransformation::Scaling(2.0).Determinant(), 8.0);
  EXPECT_DOUBLE_EQ(TAVMathTransformation::Scaling(-1.0).Determinant(), -1.0);
  const double mirror[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(TAVMathTransformation(mirror, TAVMathVector()).Determinant(), -1.0);
  // Row 1 is twice row 0, so the volume collapses: 1 * 4 - 2 * 2 + 3 * 0 = 0.
  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  EXPECT_EQ(TAVMathTransformation(singular, TAVMathVector()).Determinant(), 0.0);
  // 2 * (3 * 2 - 2 * 1) + 1 * (1 * 1 - 3 * 1) = 8 - 2 = 6; the translation plays no part.
  const double general[9] = {2, 0, 1, 1, 3, 2, 1, 1, 2};
  EXPECT_DOUBLE_EQ(TAVMathTransformation(general, TAVMathVector(5, 5, 5)).Determinant(), 6.0);
  const auto r = TAVMathTransformation::Rotation(TAVMathVector(1, 2, 3), 0.7);
  EXPECT_NEAR((TAVMathTransformation::Scaling(2.0) * r).Determinant(), 8.0, 1e-12);
}

}  // namespace
