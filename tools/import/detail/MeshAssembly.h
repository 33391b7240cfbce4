#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/import/PartImporter.h"
#include "tools/import/detail/MeshData.h"

namespace varnex::import::detail {

// Turns a reader's outcome into an import result: triangles with a non-finite or out-of-range
// corner are dropped (with one warning), exactly equal positions are joined into one vertex,
// empty meshes are left out; one mesh gives a TAV3DMeshRep, several a TAV3DBagRep holding them
// in file order (with an identity placement, the readers bake placements into positions). A
// reader error, or no triangle left, gives an error and no representation.
ImportResult assembleMeshes(ReadOutcome&& outcome);

// A mesh already cleaned as assembleMeshes cleans: finite corners only, equal positions joined
// (-0 as +0) and numbered in order of first use.
struct JoinedMesh {
  std::vector<float> positions;
  std::vector<std::uint32_t> indices;
};

// The second half of assembleMeshes, for readers that clean while they read: the same
// representation, warnings (after the given ones) and errors for the counts of dropped
// triangles. The meshes' storage moves into the representation.
ImportResult assembleJoinedMeshes(std::vector<JoinedMesh>&& meshes,
                                  std::vector<std::string>&& warnings, std::size_t nonFinite,
                                  std::size_t badIndex);

}  // namespace varnex::import::detail
