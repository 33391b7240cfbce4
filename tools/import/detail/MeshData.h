#pragma once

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

// What a reader hands to the assembly: meshes in file order and warnings, or an error (one line).
struct ReadOutcome {
  std::vector<MeshData> meshes;
  std::vector<std::string> warnings;
  std::string error;
};

}  // namespace varnex::import::detail
