/*
 * Checks that countTriangles adds up the mesh triangles of a whole tree, and gives zero for a null
 * pointer or an empty bag.
 */
#include "platform/services/PLMThumbnailUtilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DCuboidRep.h"
#include "platform/scene/TAV3DMeshRep.h"

namespace {

// n triangles over four vertices.
TAV3DMeshRep* MakeMesh(int n) {
  const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<std::uint32_t> indices;
  for (int k = 0; k < n; ++k) {
    // The third corner alternates between vertices 2 and 3, so the indices stay within the four
    // positions for any n: n = 3 gives (0,1,2), (0,1,3), (0,1,2). The repeated triangle still
    // counts, which the check for 3 relies on.
    indices.insert(indices.end(), {0, 1, static_cast<std::uint32_t>(2 + k % 2)});
  }
  return TAV3DMeshRep::CreateRep(positions, {}, indices);
}

TEST(PLMThumbnailUtilities, CountsTheTrianglesOfTheWholeTree) {
  EXPECT_EQ(PLMThumbnailUtilities::countTriangles(nullptr), 0u);

  TAV3DMeshRep* single = MakeMesh(3);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(PLMThumbnailUtilities::countTriangles(single), 3u);
  single->Destroy();

  TAV3DBagRep* root = TAV3DBagRep::CreateRep();
  TAV3DBagRep* inner = TAV3DBagRep::CreateRep();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(PLMThumbnailUtilities::countTriangles(root), 0u);
  ASSERT_EQ(root->AddChild(MakeMesh(2)), S_OK);
  ASSERT_EQ(inner->AddChild(MakeMesh(5)), S_OK);
  ASSERT_EQ(inner->AddChild(MakeMesh(0)), S_OK);
  ASSERT_EQ(root->AddChild(inner), S_OK);
  TAV3DCuboidRep* cuboid =
      TAV3DCuboidRep::CreateRep(TAVMathPointf(0, 0, 0), TAVMathVectorf(1, 0, 0),
                                TAVMathVectorf(0, 1, 0), TAVMathVectorf(0, 0, 1), 2);
  ASSERT_NE(cuboid, nullptr);
  ASSERT_EQ(root->AddChild(cuboid), S_OK);  // cuboids carry no triangles
  // 2 from the mesh in root, 5 and 0 from the two in inner, and 0 from the cuboid make 7.
  EXPECT_EQ(PLMThumbnailUtilities::countTriangles(root), 7u);
  root->Destroy();
}

}  // namespace
