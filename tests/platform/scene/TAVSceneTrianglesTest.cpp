#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/scene/SceneTestSupport.h"
#include "platform/scene/TAVSceneTriangles.h"

using scenetest::MakeCuboid;
using scenetest::MakeMesh;
using scenetest::MakeTriangle;

namespace {

// A container outside the kit that shows one child many times over (no ownership).
class RepeatRep : public TAV3DRep {
 public:
  RepeatRep(TAVRep* child, int times) : child_(child), times_(times) {}
  TAVRepType GetType() const override { return TAVRepType::Bag; }
  int GetChildCount() const override { return times_; }
  TAVRep* GetChild(int index) const override {
    return index >= 0 && index < times_ ? child_ : nullptr;
  }

 private:
  ~RepeatRep() override = default;
  TAVRep* child_;
  int times_;
};

TAVMathTransformation Shift(double x, double y, double z) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return TAVMathTransformation(identity, TAVMathVector(x, y, z));
}

TAVMathTransformation Scale(double f) {
  const double m[9] = {f, 0, 0, 0, f, 0, 0, 0, f};
  return TAVMathTransformation(m, TAVMathVector(0, 0, 0));
}

TEST(TAVSceneTriangles, CountsMeshTrianglesOfTheWholeTree) {
  EXPECT_EQ(TAVSceneTriangles::Count(nullptr), 0u);
  TAVRepPtr<> cuboid(MakeCuboid(0));
  EXPECT_EQ(TAVSceneTriangles::Count(cuboid.get()), 0u);
  TAVRepPtr<TAV3DBagRep> empty(TAV3DBagRep::CreateRep());
  EXPECT_EQ(TAVSceneTriangles::Count(empty.get()), 0u);

  // root: mesh(2) + cuboid + sub: (mesh(1) + empty bag + mesh(0))
  TAVRepPtr<TAV3DBagRep> root(TAV3DBagRep::CreateRep());
  TAV3DBagRep* sub = TAV3DBagRep::CreateRep();
  ASSERT_EQ(root->AddChild(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 1, 0})), S_OK);
  ASSERT_EQ(root->AddChild(MakeCuboid(1)), S_OK);
  ASSERT_EQ(root->AddChild(sub), S_OK);
  ASSERT_EQ(sub->AddChild(MakeTriangle()), S_OK);
  ASSERT_EQ(sub->AddChild(TAV3DBagRep::CreateRep()), S_OK);
  ASSERT_EQ(sub->AddChild(MakeMesh({0, 0, 0}, {})), S_OK);
  EXPECT_EQ(TAVSceneTriangles::Count(root.get()), 3u);
  EXPECT_EQ(TAVSceneTriangles::Count(sub), 1u);
}

TEST(TAVSceneTriangles, CountSaturatesInsteadOfWrapping) {
  // 2^20 triangles on a single vertex, shown 4097 times: 2^32 + 2^20 triangles in all.
  constexpr std::size_t kTriangles = std::size_t{1} << 20;
  TAVRepPtr<> mesh(MakeMesh({0, 0, 0}, std::vector<std::uint32_t>(3 * kTriangles, 0)));
  ASSERT_TRUE(mesh);
  RepeatRep* many = new RepeatRep(mesh.get(), 4097);
  EXPECT_EQ(TAVSceneTriangles::Count(many), std::numeric_limits<unsigned>::max());
  RepeatRep* fewer = new RepeatRep(mesh.get(), 4095);
  EXPECT_EQ(TAVSceneTriangles::Count(fewer), 4095u * kTriangles);
  many->Destroy();
  fewer->Destroy();
}

// Claims times children the first time it is asked (the count), one afterwards (the walk): a tree
// whose count claims far more than it holds.
class LyingRepeatRep : public TAV3DRep {
 public:
  LyingRepeatRep(TAVRep* child, int times) : child_(child), times_(times) {}
  TAVRepType GetType() const override { return TAVRepType::Bag; }
  int GetChildCount() const override { return asked_++ == 0 ? times_ : 1; }
  TAVRep* GetChild(int index) const override {
    return index >= 0 && index < times_ ? child_ : nullptr;
  }

 private:
  ~LyingRepeatRep() override = default;
  TAVRep* child_;
  int times_;
  mutable int asked_ = 0;
};

TEST(TAVSceneTriangles, CollectDoesNotReserveWhatALyingCountClaims) {
  // 2^16 triangles shown 65537 times while counted: over 2^32 triangles claimed (309 GB of
  // corners), one showing walked.
  constexpr std::size_t kTriangles = std::size_t{1} << 16;
  TAVRepPtr<> mesh(MakeMesh({1, 2, 3}, std::vector<std::uint32_t>(3 * kTriangles, 0)));
  ASSERT_TRUE(mesh);
  LyingRepeatRep* liar = new LyingRepeatRep(mesh.get(), 65537);
  std::vector<double> xyz;
  TAVSceneTriangles::Collect(liar, xyz);
  EXPECT_EQ(xyz.size(), 9 * kTriangles);
  EXPECT_EQ(xyz.back(), 3.0);
  // Room for what was walked and a bounded hint, not for the claim.
  EXPECT_LT(xyz.capacity() * sizeof(double), std::size_t{1} << 30);
  liar->Destroy();
}

TEST(TAVSceneTriangles, CollectsWorldTrianglesInTreeOrder) {
  // outer (shift x+10) holds [A, inner (scale 2) holding [B], C]; A, B, C one triangle each.
  TAVRepPtr<TAV3DBagRep> outer(TAV3DBagRep::CreateRep());
  outer->SetTransformation(Shift(10, 0, 0));
  TAV3DBagRep* inner = TAV3DBagRep::CreateRep();
  inner->SetTransformation(Scale(2));
  ASSERT_EQ(outer->AddChild(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2})), S_OK);
  ASSERT_EQ(outer->AddChild(inner), S_OK);
  ASSERT_EQ(outer->AddChild(MakeCuboid(5)), S_OK);  // no triangles, no output
  ASSERT_EQ(outer->AddChild(MakeMesh({0, 0, 7, 0, 0, 8, 0, 0, 9}, {2, 1, 0})), S_OK);
  ASSERT_EQ(inner->AddChild(MakeMesh({1, 1, 1, 2, 0, 0, 0, 3, 0}, {0, 1, 2})), S_OK);

  std::vector<double> xyz = {-1.0};  // existing content is kept
  TAVSceneTriangles::Collect(outer.get(), xyz);
  const std::vector<double> expected = {
      -1.0,
      // A, shifted
      10, 0, 0, 11, 0, 0, 10, 1, 0,
      // B, scaled by the inner bag first, then shifted by the outer one: 2p + (10, 0, 0)
      12, 2, 2, 14, 0, 0, 10, 6, 0,
      // C, corners in index order
      10, 0, 9, 10, 0, 8, 10, 0, 7};
  EXPECT_EQ(xyz, expected);

  // Starting at the inner bag ignores the placements above it.
  std::vector<double> below;
  TAVSceneTriangles::Collect(inner, below);
  EXPECT_EQ(below, (std::vector<double>{2, 2, 2, 4, 0, 0, 0, 6, 0}));

  std::vector<double> none;
  TAVSceneTriangles::Collect(nullptr, none);
  EXPECT_TRUE(none.empty());
}

TEST(TAVSceneTriangles, NonFiniteTrianglesPassThroughIdentityPlacements) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TAVRepPtr<TAV3DBagRep> bag(TAV3DBagRep::CreateRep());
  ASSERT_EQ(bag->AddChild(MakeMesh({inf, 0, 0, 0, nan, 0, 0, 0, -inf}, {0, 1, 2})), S_OK);
  std::vector<double> xyz;
  TAVSceneTriangles::Collect(bag.get(), xyz);
  ASSERT_EQ(xyz.size(), 9u);
  EXPECT_EQ(xyz[0], std::numeric_limits<double>::infinity());  // not 0 * inf = NaN
  EXPECT_TRUE(std::isnan(xyz[4]));
  EXPECT_EQ(xyz[8], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(xyz[1], 0.0);
}

TEST(TAVSceneTriangles, VeryDeepTreeIsWalkedWithoutRecursion) {
  constexpr int kDepth = 200000;
  TAVRep* tree = MakeTriangle();
  for (int i = 0; i < kDepth; ++i) {
    TAV3DBagRep* above = TAV3DBagRep::CreateRep();
    if (i % 1000 == 0) above->SetTransformation(Shift(1, 0, 0));
    ASSERT_EQ(above->AddChild(tree), S_OK);
    tree = above;
  }
  TAVRepPtr<> root(tree);
  EXPECT_EQ(TAVSceneTriangles::Count(root.get()), 1u);
  std::vector<double> xyz;
  TAVSceneTriangles::Collect(root.get(), xyz);
  ASSERT_EQ(xyz.size(), 9u);
  EXPECT_EQ(xyz[0], kDepth / 1000);
}

}  // namespace
