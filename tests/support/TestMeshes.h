#pragma once

#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRepPtr.h"

namespace varnex::testing {

// A closed tetrahedron: 4 vertices, 4 triangles.
TAVRepPtr<TAV3DMeshRep> MakeTetrahedron();
// A mesh with the given number of triangles (fan of a square; at least 1).
TAVRepPtr<TAV3DMeshRep> MakeFan(int triangles);
// A mesh with vertices and no triangles.
TAVRepPtr<TAV3DMeshRep> MakeEmptyMesh();

}  // namespace varnex::testing
