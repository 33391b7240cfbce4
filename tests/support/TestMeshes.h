#pragma once

#include <memory>

#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRep.h"

namespace varnex::testing {

// Ends a representation through its destroy operation.
struct RepDestroyer {
  void operator()(TAVRep* rep) const {
    if (rep != nullptr) rep->Destroy();
  }
};
template <typename T>
using RepPtr = std::unique_ptr<T, RepDestroyer>;

// A closed tetrahedron: 4 vertices, 4 triangles.
RepPtr<TAV3DMeshRep> MakeTetrahedron();
// A mesh with the given number of triangles (fan of a square; at least 1).
RepPtr<TAV3DMeshRep> MakeFan(int triangles);
// A mesh with vertices and no triangles.
RepPtr<TAV3DMeshRep> MakeEmptyMesh();

}  // namespace varnex::testing
