/*
 * Checks the reps themselves: who owns a child, how a tree refuses links that would break it, and
 * what the mesh and cuboid factories accept. A bag takes over a child when AddChild gives S_OK,
 * ends its children in Destroy and lets them go alive in Empty. The tests follow this through
 * parent pointers, child counts and the count of live reps, which LiveCountGuard compares with its
 * value at the start. That count is shared by the whole process, so a rep made in a guarded test
 * has to be ended before the final check.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/scene/SceneTestSupport.h"

using scenetest::LiveCountGuard;
using scenetest::MakeCuboid;
using scenetest::MakeMesh;
using scenetest::MakeTriangle;

namespace {

// A rep of a class outside the kit that records how often it is destroyed.
class ProbeRep : public TAV3DRep {
 public:
  // Keeps a reference, so the counter has to outlive the rep.
  explicit ProbeRep(int& destroyed) : destroyed_(destroyed) {}
  TAVRepType GetType() const override { return TAVRepType::Cuboid; }
  void Destroy() override {
    ++destroyed_;
    // The destructor is private, so a probe can live on the heap only and ends through Destroy,
    // whether called directly or by the bag that holds it.
    delete this;
  }

 private:
  ~ProbeRep() override = default;
  int& destroyed_;
};

// ---- the base operations ---------------------------------------------------------------------

TEST(TAVRep, LeavesRefuseChildrenAndIgnoreEmpty) {
  LiveCountGuard guard;
  {
    TAVRepPtr<> mesh(MakeTriangle());
    TAVRepPtr<> cuboid(MakeCuboid(0));
    TAVRepPtr<> other(MakeTriangle());
    ASSERT_TRUE(mesh && cuboid && other);
    for (TAVRep* leaf : {mesh.get(), cuboid.get()}) {
      // A refused child stays with its owner; had the leaf taken it, other would still end it and
      // the parent check below would fail.
      EXPECT_EQ(leaf->AddChild(other.get()), E_INVALIDARG);
      leaf->Empty();
      EXPECT_EQ(leaf->GetChildCount(), 0);
      EXPECT_EQ(leaf->GetChild(0), nullptr);
    }
    EXPECT_EQ(other->GetParent(), nullptr);
    EXPECT_EQ(guard.Delta(), 3);
  }
  EXPECT_EQ(guard.Delta(), 0);
}

TEST(TAVRep, TypesAreThoseStoredInTheStream) {
  TAVRepPtr<> bag(TAV3DBagRep::CreateRep());
  TAVRepPtr<> mesh(MakeTriangle());
  TAVRepPtr<> cuboid(MakeCuboid(0));
  EXPECT_EQ(bag->GetType(), TAVRepType::Bag);
  EXPECT_EQ(mesh->GetType(), TAVRepType::Mesh);
  EXPECT_EQ(cuboid->GetType(), TAVRepType::Cuboid);
}

// ---- bag ------------------------------------------------------------------------------------

TEST(TAV3DBagRep, HoldsChildrenInOrderWithIdentityPlacement) {
  LiveCountGuard guard;
  TAVRepPtr<TAV3DBagRep> bag(TAV3DBagRep::CreateRep());
  ASSERT_TRUE(bag);
  EXPECT_TRUE(bag->GetTransformation() == TAVMathTransformation());
  // Plain pointers are enough: after S_OK the bag owns the reps, and resetting the bag ends all
  // four.
  TAVRep* a = MakeTriangle();
  TAVRep* b = MakeCuboid(1);
  TAVRep* c = TAV3DBagRep::CreateRep();
  for (TAVRep* child : {a, b, c}) ASSERT_EQ(bag->AddChild(child), S_OK);
  ASSERT_EQ(bag->GetChildCount(), 3);
  EXPECT_EQ(bag->GetChild(0), a);
  EXPECT_EQ(bag->GetChild(1), b);
  EXPECT_EQ(bag->GetChild(2), c);
  EXPECT_EQ(bag->GetChild(3), nullptr);
  // An index outside 0 to count - 1 gives null at either end, so callers can probe without asking
  // for the count first.
  EXPECT_EQ(bag->GetChild(-1), nullptr);
  for (TAVRep* child : {a, b, c}) EXPECT_EQ(child->GetParent(), bag.get());
  bag.reset();
  EXPECT_EQ(guard.Delta(), 0);
}

TEST(TAV3DBagRep, AddChildRefusesWhatWouldBreakTheTree) {
  LiveCountGuard guard;
  {
    // root -> middle -> inner; other holds taken.
    TAVRepPtr<TAV3DBagRep> root(TAV3DBagRep::CreateRep());
    // Held by plain pointers, as root owns middle and middle owns inner once they are added. A
    // second owner would not be needed.
    TAV3DBagRep* middle = TAV3DBagRep::CreateRep();
    TAV3DBagRep* inner = TAV3DBagRep::CreateRep();
    ASSERT_EQ(root->AddChild(middle), S_OK);
    ASSERT_EQ(middle->AddChild(inner), S_OK);
    TAVRepPtr<TAV3DBagRep> other(TAV3DBagRep::CreateRep());
    TAVRep* taken = MakeTriangle();
    ASSERT_EQ(other->AddChild(taken), S_OK);

    struct Case {
      const char* what;
      TAV3DBagRep* bag;
      TAVRep* child;
    };
    // A child that already has a parent is refused even by that same parent, which keeps each rep
    // in one place. The two cycle rows need a look further up: root has no parent, so just the
    // chain above the receiving bag shows that it is already an ancestor.
    const Case cases[] = {
        {"null child", root.get(), nullptr},
        {"itself", middle, middle},
        {"child held by another bag", root.get(), taken},
        {"child held by this bag already", middle, inner},
        {"the root above the bag (cycle)", inner, root.get()},
        {"the root above the direct parent (cycle)", middle, root.get()},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // A refusal has to leave both sides as they were, so the count and the child's parent are
      // noted before the call.
      const int before = c.bag->GetChildCount();
      TAVRep* parentBefore = c.child != nullptr ? c.child->GetParent() : nullptr;
      EXPECT_EQ(c.bag->AddChild(c.child), E_INVALIDARG);
      EXPECT_EQ(c.bag->GetChildCount(), before);
      if (c.child != nullptr) {
        EXPECT_EQ(c.child->GetParent(), parentBefore);
      }
    }
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(inner->GetChildCount(), 0);
  }
  EXPECT_EQ(guard.Delta(), 0);
}

TEST(TAV3DBagRep, EmptyReleasesChildrenAlive) {
  LiveCountGuard guard;
  TAVRepPtr<TAV3DBagRep> bag(TAV3DBagRep::CreateRep());
  // These reps have two holders for a while, the bag and their pointer. Empty ends the bag's hold
  // without destroying them, so all three reps are still alive afterwards.
  TAVRepPtr<> a(MakeTriangle());
  TAVRepPtr<> b(MakeCuboid(0));
  ASSERT_EQ(bag->AddChild(a.get()), S_OK);
  ASSERT_EQ(bag->AddChild(b.get()), S_OK);
  bag->Empty();
  EXPECT_EQ(bag->GetChildCount(), 0);
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(guard.Delta(), 3);
  bag->Empty();  // twice is harmless
  // Once out, a child can be given to another bag.
  TAVRepPtr<TAV3DBagRep> next(TAV3DBagRep::CreateRep());
  // Ownership passes from the pointer to the new bag, so resetting next ends the triangle too.
  // Without release both would own it.
  EXPECT_EQ(next->AddChild(a.release()), S_OK);
  next.reset();
  bag.reset();
  b.reset();
  EXPECT_EQ(guard.Delta(), 0);
}

TEST(TAV3DBagRep, DestroyEndsEveryHeldRepExactlyOnce) {
  LiveCountGuard guard;
  int probeDestroyed = 0;
  TAV3DBagRep* root = TAV3DBagRep::CreateRep();
  TAV3DBagRep* sub = TAV3DBagRep::CreateRep();
  ASSERT_EQ(root->AddChild(MakeTriangle()), S_OK);
  ASSERT_EQ(root->AddChild(sub), S_OK);
  ASSERT_EQ(sub->AddChild(MakeCuboid(0)), S_OK);
  ASSERT_EQ(sub->AddChild(new ProbeRep(probeDestroyed)), S_OK);
  ASSERT_EQ(sub->AddChild(TAV3DBagRep::CreateRep()), S_OK);
  // Root, triangle, sub, cuboid, probe and the empty bag make six; the probe is counted through
  // its base class.
  EXPECT_EQ(guard.Delta(), 6);
  root->Destroy();
  EXPECT_EQ(probeDestroyed, 1);  // a leaf's own Destroy is the one used
  EXPECT_EQ(guard.Delta(), 0);
}

TEST(TAV3DBagRep, DestroyingAHeldChildTakesItOutOfItsBag) {
  // The clone's order of ending: the child first, then the bag is emptied and destroyed.
  LiveCountGuard guard;
  // Plain pointers, since the order in which the reps end is the point of the test and is spelled
  // out by hand.
  TAV3DBagRep* bag = TAV3DBagRep::CreateRep();
  TAVRep* before = MakeCuboid(0);
  TAVRep* clone = MakeTriangle();
  TAVRep* after = MakeCuboid(1);
  for (TAVRep* child : {before, clone, after}) ASSERT_EQ(bag->AddChild(child), S_OK);
  // The clone has to unlink itself from its parent first; a bag left with its pointer would later
  // reach a dead rep. The remaining children close up in their old order.
  clone->Destroy();
  ASSERT_EQ(bag->GetChildCount(), 2);
  EXPECT_EQ(bag->GetChild(0), before);
  EXPECT_EQ(bag->GetChild(1), after);
  // Emptying first lets go of the two cuboids, so Destroy ends the bag alone and two reps remain
  // to be ended one by one.
  bag->Empty();
  bag->Destroy();
  EXPECT_EQ(guard.Delta(), 2);
  before->Destroy();
  after->Destroy();
  EXPECT_EQ(guard.Delta(), 0);

  // A held bag destroyed on its own leaves its parent too.
  TAV3DBagRep* root = TAV3DBagRep::CreateRep();
  TAV3DBagRep* sub = TAV3DBagRep::CreateRep();
  ASSERT_EQ(root->AddChild(sub), S_OK);
  ASSERT_EQ(sub->AddChild(MakeTriangle()), S_OK);
  // Ends the triangle below it as well and leaves root with no child, so root's own Destroy has
  // nothing to end twice.
  sub->Destroy();
  EXPECT_EQ(root->GetChildCount(), 0);
  root->Destroy();
  EXPECT_EQ(guard.Delta(), 0);
}

TEST(TAV3DBagRep, VeryDeepTreeIsDestroyedWithoutRecursion) {
  LiveCountGuard guard;
  // Built from the bottom up: each new bag takes the tree so far.
  TAVRep* root = MakeTriangle();
  for (int i = 0; i < 200000; ++i) {
    TAV3DBagRep* above = TAV3DBagRep::CreateRep();
    ASSERT_EQ(above->AddChild(root), S_OK);
    root = above;
  }
  // One nested call per level would need 200001 of them here and could exhaust the stack, so the
  // tree has to be taken down with a loop.
  root->Destroy();
  EXPECT_EQ(guard.Delta(), 0);
}

// ---- mesh -----------------------------------------------------------------------------------

TEST(TAV3DMeshRep, ValidatesItsArrays) {
  // Three vertices, so the valid indices are 0 to 2.
  const std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  struct Case {
    const char* what;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::uint32_t> indices;
    bool made;
  };
  // Normals have to be absent or as many as the positions, and each index below the vertex count.
  // The shape is not judged: unused vertices and a triangle that names one vertex three times are
  // accepted.
  const Case cases[] = {
      {"all empty", {}, {}, {}, true},
      {"vertices without triangles", tri, {}, {}, true},
      {"one triangle", tri, {}, {0, 1, 2}, true},
      {"one triangle with normals", tri, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 2}, true},
      {"degenerate triangle", tri, {}, {2, 2, 2}, true},
      {"positions not a multiple of 3", {0, 0, 0, 1}, {}, {}, false},
      {"fewer normals than positions", tri, {0, 0, 1}, {0, 1, 2}, false},
      {"more normals than positions", tri, std::vector<float>(12, 0.0f), {0, 1, 2}, false},
      {"indices not a multiple of 3", tri, {}, {0, 1}, false},
      {"index equal to the vertex count", tri, {}, {0, 1, 3}, false},
      {"largest index", tri, {}, {0, 1, 0xffffffffu}, false},
      {"index without vertices", {}, {}, {0, 0, 0}, false},
  };
  LiveCountGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Const arrays go in here and moved ones below, so copying and moving have to agree on what
    // they accept and on what the mesh then holds.
    TAVRepPtr<TAV3DMeshRep> copied(TAV3DMeshRep::CreateRep(c.positions, c.normals, c.indices));
    EXPECT_EQ(copied != nullptr, c.made);
    std::vector<float> p = c.positions, n = c.normals;
    std::vector<std::uint32_t> i = c.indices;
    // The move is a mere offer: a factory that took the vectors over before validating would leave
    // them empty after a refusal.
    TAVRepPtr<TAV3DMeshRep> moved(
        TAV3DMeshRep::CreateRep(std::move(p), std::move(n), std::move(i)));
    EXPECT_EQ(moved != nullptr, c.made);
    if (!c.made) {
      // Refused arrays are handed back untouched.
      EXPECT_EQ(p, c.positions);
      EXPECT_EQ(i, c.indices);
      // Both meshes are null for a refused case, and the loop below would dereference them.
      continue;
    }
    for (const TAV3DMeshRep* mesh : {copied.get(), moved.get()}) {
      EXPECT_EQ(mesh->GetVertexCount(), static_cast<int>(c.positions.size() / 3));
      EXPECT_EQ(mesh->GetTriangleCount(), static_cast<int>(c.indices.size() / 3));
      EXPECT_EQ(mesh->HasNormals(), !c.normals.empty());
      EXPECT_EQ(mesh->GetPositions(), c.positions);
      EXPECT_EQ(mesh->GetNormals(), c.normals);
      EXPECT_EQ(mesh->GetIndices(), c.indices);
    }
  }
  EXPECT_EQ(guard.Delta(), 0);
}

TEST(TAV3DMeshRep, KeepsNonFiniteCoordinatesBitForBit) {
  // One quiet and one signaling NaN. A mesh has to keep such values, while a cuboid refuses them.
  const float quiet = std::bit_cast<float>(0x7fc12345u);
  const float signaling = std::bit_cast<float>(0x7f800001u);
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> positions = {quiet, -0.0f, inf, signaling, 1, 2, -inf, 0, 0};
  TAVRepPtr<TAV3DMeshRep> mesh(MakeMesh(positions, {0, 1, 2}));
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->GetPositions().size(), positions.size());
  for (std::size_t k = 0; k < positions.size(); ++k) {
    // Compared as integers, because as floats a NaN would differ from itself and -0.0 would pass
    // for 0.0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mesh->GetPositions()[k]),
              std::bit_cast<std::uint32_t>(positions[k]))
        << k;
  }
}

// ---- cuboid ---------------------------------------------------------------------------------

TEST(TAV3DCuboidRep, StoresCornerEdgesAndMode) {
  // An edge of zero length, an edge pointing backwards and a negative mode are all accepted and
  // stored as given.
  TAVRepPtr<TAV3DCuboidRep> cuboid(
      TAV3DCuboidRep::CreateRep(TAVMathPointf(1, 2, 3), TAVMathVectorf(4, 0, 0),
                                TAVMathVectorf(0, 0, 0), TAVMathVectorf(0, 0, -6), -7));
  ASSERT_TRUE(cuboid);
  EXPECT_EQ(cuboid->GetCorner(), TAVMathPointf(1, 2, 3));
  EXPECT_EQ(cuboid->GetEdgeX(), TAVMathVectorf(4, 0, 0));
  EXPECT_EQ(cuboid->GetEdgeY(), TAVMathVectorf(0, 0, 0));
  EXPECT_EQ(cuboid->GetEdgeZ(), TAVMathVectorf(0, 0, -6));
  EXPECT_EQ(cuboid->GetMode(), -7);
}

TEST(TAV3DCuboidRep, RefusesEveryNonFiniteCoordinate) {
  LiveCountGuard guard;
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (float value : bad) {
    for (int slot = 0; slot < 12; ++slot) {
      SCOPED_TRACE(::testing::Message() << "value " << value << " in coordinate " << slot);
      // Filled anew on each pass, so exactly one coordinate is bad. Slots 0 to 2 are the corner
      // and 3 to 11 the three edges, which with three bad values makes 36 attempts.
      float v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
      v[slot] = value;
      TAV3DCuboidRep* cuboid = TAV3DCuboidRep::CreateRep(
          TAVMathPointf(v[0], v[1], v[2]), TAVMathVectorf(v[3], v[4], v[5]),
          TAVMathVectorf(v[6], v[7], v[8]), TAVMathVectorf(v[9], v[10], v[11]), 2);
      EXPECT_EQ(cuboid, nullptr);
      // Ends a cuboid that was made by mistake, so that it is not counted as a leak too.
      if (cuboid != nullptr) cuboid->Destroy();
    }
  }
  EXPECT_EQ(guard.Delta(), 0);
}

}  // namespace
