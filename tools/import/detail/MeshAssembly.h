#pragma once

#include "tools/import/PartImporter.h"
#include "tools/import/detail/MeshData.h"

namespace varnex::import::detail {

// Turns a reader's outcome into an import result: triangles with a non-finite or out-of-range
// corner are dropped (with one warning), exactly equal positions are joined into one vertex,
// empty meshes are left out; one mesh gives a TAV3DMeshRep, several a TAV3DBagRep holding them
// in file order (with an identity placement, the readers bake placements into positions). A
// reader error, or no triangle left, gives an error and no representation.
ImportResult assembleMeshes(ReadOutcome&& outcome);

}  // namespace varnex::import::detail
