#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varnex::import::detail {

// Triangles of one mesh as a reader produced them: positions in model units with every
// placement already applied (x, y, z per vertex), three vertex indices per triangle, wound
// counter-clockwise seen from outside. Positions may hold non-finite values; the assembly drops
// the triangles that touch them.
struct MeshData {
  std::vector<float> positions;
  std::vector<std::uint32_t> indices;
};

// One solid as a reader found it: its triangles in its own frame, and its placements as
// row-major 3 x 3 matrices followed by translations (12 values each).
struct SolidData {
  std::string name;
  std::vector<std::array<double, 12>> placements;
  MeshData mesh;
};

// What a reader hands to the assembly: meshes in file order and warnings, or an error (one line).
struct ReadOutcome {
  std::vector<MeshData> meshes;
  std::vector<SolidData> solids;  // when asked for
  std::vector<std::string> warnings;
  std::string error;
};

}  // namespace varnex::import::detail
