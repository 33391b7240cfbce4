#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TAVRep;
class TAV3DMeshRep;

namespace varnex::retrieval {

// One part as a single indexed triangle mesh in world coordinates (the file's placements
// applied), the form in which the evaluation moves, subdivides and mirrors parts.
class PartMesh {
 public:
  std::vector<double> positions;       // x, y, z per vertex
  std::vector<std::uint32_t> indices;  // three per triangle

  // Every mesh of the tree merged into one, vertices placed; empty for null.
  static PartMesh fromRep(const TAVRep* rep);
  // A new mesh representation of this mesh (single precision), ended by Destroy(); null when the
  // mesh is inconsistent.
  TAV3DMeshRep* toRep() const;
  std::size_t triangleCount() const { return indices.size() / 3; }

  // Applies p' = m p + t (m row-major 3 x 3). A matrix of negative determinant (a mirror) also
  // reverses each triangle's winding so that the surface keeps facing outwards.
  void transform(const std::array<double, 9>& m, const std::array<double, 3>& t);
  // Multiplies every coordinate by factor (a change of unit).
  void scale(double factor);
  // Splits every triangle into four at its edge midpoints (shared by neighbouring triangles).
  PartMesh subdivided() const;
  // Surface area (sum of the triangle areas).
  double area() const;
  // Length of the diagonal of the axis-aligned bounding box; 0 when empty.
  double diagonal() const;
};

}  // namespace varnex::retrieval
