/*
 * Hands small hand-made meshes to assembleMeshes and checks the representation, warnings or error
 * that come back. Each test fills a ReadOutcome as a file reader would, so no file is needed. The
 * expectations cover joining of vertices, dropping of unusable triangles, the choice between a
 * bare mesh and a bag, and the failures. A shared fixture compares the number of live
 * representations before and after each test.
 */
#include "tools/import/detail/MeshAssembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRep.h"

namespace {

using varnex::import::detail::assembleMeshes;
using varnex::import::detail::MeshData;
using varnex::import::detail::ReadOutcome;

ReadOutcome outcomeOf(std::vector<MeshData> meshes) {
  ReadOutcome o;
  o.meshes = std::move(meshes);
  return o;
}

class MeshAssembly : public ::testing::Test {
 protected:
  // Results are locals of the test body and are gone before TearDown, so a count that differs
  // there means a representation was leaked or released too often.
  void SetUp() override { live_ = TAVRep::GetLiveCount(); }
  void TearDown() override { EXPECT_EQ(TAVRep::GetLiveCount(), live_); }
  long live_ = 0;
};

TEST_F(MeshAssembly, JoinsEqualPositionsInOrderOfFirstUse) {
  // Two triangles of a square given as six separate corners; -0 and +0 are the same position.
  MeshData m;
  m.positions = {1, 0, 0, 0, 0, 0, 1, 1, 0, -0.0f, 0, 0, 1, 1, 0, 0, 1, 0};
  // The first corner used is vertex 1, so (0 0 0) becomes new vertex 0 and (1 0 0) becomes 1.
  // Corner 3, with its -0, joins vertex 0 and corner 4 joins vertex 2, leaving four vertices of
  // six.
  m.indices = {1, 0, 2, 3, 4, 5};
  ImportResult r = assembleMeshes(outcomeOf({m}));
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.rep->GetType(), TAVRepType::Mesh);
  const auto* mesh = static_cast<TAV3DMeshRep*>(r.rep.get());
  EXPECT_EQ(mesh->GetPositions(), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(mesh->GetIndices(), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  // The vector comparison above takes -0 and +0 as equal, so the sign is checked separately.
  EXPECT_FALSE(std::signbit(mesh->GetPositions()[0]));
  EXPECT_FALSE(mesh->HasNormals());
  EXPECT_TRUE(r.warnings.empty());
}

TEST_F(MeshAssembly, DropsTrianglesWithNonFiniteOrMissingCornersAndUnusedVertices) {
  MeshData m;
  m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, NAN, 0, 0, 0, -INFINITY, 0, 5, 5, 5};
  // Triangles two and three use the NAN and infinite vertices, and the fourth asks for vertex 9 of
  // six. The last has the corners of the first in reverse order and is kept, so two remain.
  m.indices = {0, 1, 2, 0, 3, 1, 4, 1, 2, 0, 1, 9, 2, 1, 0};
  ReadOutcome o = outcomeOf({m});
  o.warnings = {"from the reader"};
  ImportResult r = assembleMeshes(std::move(o));
  ASSERT_TRUE(r.ok()) << r.error;
  const auto* mesh = static_cast<TAV3DMeshRep*>(r.rep.get());
  EXPECT_EQ(mesh->GetTriangleCount(), 2);
  EXPECT_EQ(mesh->GetVertexCount(), 3);  // (5 5 5) was never used
  const std::vector<std::string> expected = {"from the reader",
                                             "dropped 2 triangles with non-finite coordinates",
                                             "dropped 1 triangle with a vertex index out of range"};
  EXPECT_EQ(r.warnings, expected);
}

TEST_F(MeshAssembly, SeveralMeshesGoIntoABagInOrderAndEmptyOnesAreLeftOut) {
  MeshData a{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}};
  // A vertex without any index yields no triangle, so this mesh gets no child and b moves up to
  // index 1.
  MeshData empty{{0, 0, 0}, {}};
  MeshData b{{5, 0, 0, 6, 0, 0, 5, 1, 0, 6, 1, 0}, {0, 1, 2, 1, 3, 2}};
  ImportResult r = assembleMeshes(outcomeOf({a, empty, b}));
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.rep->GetType(), TAVRepType::Bag);
  const auto* bag = static_cast<TAV3DBagRep*>(r.rep.get());
  ASSERT_EQ(bag->GetChildCount(), 2);
  EXPECT_TRUE(bag->GetTransformation().IsIdentity());
  EXPECT_EQ(static_cast<TAV3DMeshRep*>(bag->GetChild(0))->GetTriangleCount(), 1);
  EXPECT_EQ(static_cast<TAV3DMeshRep*>(bag->GetChild(1))->GetTriangleCount(), 2);
}

TEST_F(MeshAssembly, FailsWithoutAnyTriangleLeft) {
  struct Case {
    std::vector<MeshData> meshes;
    const char* error;
  };
  // In the last case index 1 is beyond the only vertex; such a loss is reported as a file without
  // triangles, unlike the loss through NAN above it.
  const Case cases[] = {
      {{}, "no triangles in the file"},
      {{MeshData{{0, 0, 0}, {}}}, "no triangles in the file"},
      {{MeshData{{0, 0, 0, 1, 0, 0, 0, NAN, 0}, {0, 1, 2}}}, "no triangle with finite coordinates"},
      {{MeshData{{0, 0, 0}, {0, 0, 1}}}, "no triangles in the file"},
  };
  for (const Case& c : cases) {
    ImportResult r = assembleMeshes(outcomeOf(c.meshes));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, c.error);
  }
}

TEST_F(MeshAssembly, PassesTheReaderErrorOnAndBuildsNothing) {
  // The mesh is usable on its own, so only the reader's error can be what makes this fail.
  ReadOutcome o = outcomeOf({MeshData{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}}});
  o.error = "VRML line 3: unterminated string";
  ImportResult r = assembleMeshes(std::move(o));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "VRML line 3: unterminated string");
}

}  // namespace
