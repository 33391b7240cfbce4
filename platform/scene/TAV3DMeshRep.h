#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/scene/TAV3DRep.h"

// A triangle mesh: vertex positions (x, y, z floats), optional per-vertex normals and triangle
// vertex indices (three per triangle). Coordinates are kept as given, NaN included; consumers
// that need finite geometry skip the triangles that are not.
class VARNEX_PLATFORM_API TAV3DMeshRep : public TAV3DRep {
 public:
  // A new mesh, or null when the input is inconsistent: positions not a multiple of 3, normals
  // neither empty nor as many as positions, indices not a multiple of 3, an index not below the
  // vertex count, or more than INT32_MAX vertices or triangles.
  static TAV3DMeshRep* CreateRep(std::span<const float> positions, std::span<const float> normals,
                                 std::span<const std::uint32_t> indices);
  // The same, taking the arrays over instead of copying them. On null the arrays are left as
  // they came in.
  static TAV3DMeshRep* CreateRep(std::vector<float>&& positions, std::vector<float>&& normals,
                                 std::vector<std::uint32_t>&& indices);

  TAVRepType GetType() const override { return TAVRepType::Mesh; }
  int GetVertexCount() const { return static_cast<int>(positions_.size() / 3); }
  int GetTriangleCount() const { return static_cast<int>(indices_.size() / 3); }
  bool HasNormals() const { return !normals_.empty(); }
  const std::vector<float>& GetPositions() const { return positions_; }
  const std::vector<float>& GetNormals() const { return normals_; }
  const std::vector<std::uint32_t>& GetIndices() const { return indices_; }

 private:
  TAV3DMeshRep() = default;
  ~TAV3DMeshRep() override = default;
  std::vector<float> positions_;
  std::vector<float> normals_;
  std::vector<std::uint32_t> indices_;
};
