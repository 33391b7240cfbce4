/*
 * Builds small meshes for tests from positions and triangle indices. The makers hand their lists
 * to Make, which turns a null from CreateRep into an exception, so callers need no null check.
 */
#include "support/TestMeshes.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace varnex::testing {

namespace {
TAVRepPtr<TAV3DMeshRep> Make(const std::vector<float>& positions,
                             const std::vector<std::uint32_t>& indices) {
  TAV3DMeshRep* mesh = TAV3DMeshRep::CreateRep(positions, {}, indices);
  if (mesh == nullptr) throw std::runtime_error("test mesh refused by the scene kit");
  return TAVRepPtr<TAV3DMeshRep>(mesh);
}
}  // namespace

TAVRepPtr<TAV3DMeshRep> MakeTetrahedron() {
  // Each face is wound counter-clockwise seen from outside: 0, 2, 1 has its normal along -z, away
  // from vertex 3.
  return Make({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
}

TAVRepPtr<TAV3DMeshRep> MakeFan(int triangles) {
  if (triangles < 1) throw std::invalid_argument("MakeFan needs at least one triangle");
  std::vector<float> positions{0, 0, 0};
  std::vector<std::uint32_t> indices;
  // The rim needs one point more than there are triangles. For 2 triangles the angles are 0, 0.75
  // and 1.5 radians, and the triangles are 0 1 2 and 0 2 3.
  for (int i = 0; i <= triangles; ++i) {
    const double angle = 1.5 * static_cast<double>(i) / triangles;
    positions.push_back(static_cast<float>(std::cos(angle)));
    positions.push_back(static_cast<float>(std::sin(angle)));
    positions.push_back(0.0f);
  }
  for (int i = 0; i < triangles; ++i) {
    indices.push_back(0);
    indices.push_back(static_cast<std::uint32_t>(i + 1));
    indices.push_back(static_cast<std::uint32_t>(i + 2));
  }
  return Make(positions, indices);
}

TAVRepPtr<TAV3DMeshRep> MakeEmptyMesh() {
  return Make({0, 0, 0, 1, 0, 0, 0, 1, 0}, {});
}

}  // namespace varnex::testing
