#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/import/detail/MeshAssembly.h"

namespace varnex::import::detail {

// Joins equal positions as triangles come, numbering vertices in order of first use (-0 as +0),
// exactly as MeshAssembly joins them: an open addressing table of vertex numbers, the positions
// themselves being the keys, so that a streaming reader needs little more than the mesh.
class PositionJoiner {
 public:
  // A joiner sized for about expectedVertices distinct positions (it grows past them).
  explicit PositionJoiner(std::size_t expectedVertices);

  // Adds a triangle whose nine coordinates (three corners) are finite, in order. Throws
  // std::bad_alloc past 2^32 - 2 vertices.
  void add(const float* corners);
  // Reserves room for n more triangles' indices.
  void reserveTriangles(std::size_t n);
  // The mesh so far; the joiner is left empty.
  JoinedMesh take();

 private:
  std::uint32_t vertex(const float* p);
  void place(std::uint32_t id);
  void grow();

  std::vector<std::uint32_t> table_;  // vertex number + 1; 0 is an empty slot
  JoinedMesh mesh_;
};

// True when all nine coordinates of a triangle are finite.
bool finiteTriangle(const float* corners);

}  // namespace varnex::import::detail
