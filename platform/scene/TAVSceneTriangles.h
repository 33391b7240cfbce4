#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRep.h"

// Reads the triangles of a whole representation tree.
class VARNEX_PLATFORM_API TAVSceneTriangles {
 public:
  // Number of mesh triangles in the tree; 0 for null. Saturates at UINT32_MAX.
  static unsigned Count(const TAVRep* rep);
  // Appends every mesh triangle of the tree to xyz as nine doubles (three corners), in the tree's
  // order, with the bags' transformations applied. Non-finite triangles are appended as well.
  static void Collect(const TAVRep* rep, std::vector<double>& xyz);

  // Where a mesh lies in the tree: its world placement (the bags' transformations composed from
  // the root down). identity is true when no bag above the mesh moves it; its corners are then
  // passed on untouched (no 0 * inf = NaN).
  struct Placement {
    const TAVMathTransformation& world;
    bool identity;
  };
  // Calls visit for every mesh of the tree, in the tree's order, with its placement. The walk
  // needs no recursion, so a deep tree cannot overflow the stack.
  static void ForEachMesh(const TAVRep* rep,
                          const std::function<void(const TAV3DMeshRep&, const Placement&)>& visit);
  // World coordinates of the mesh vertex at index (below the mesh's vertex count).
  static void PlaceVertex(const TAV3DMeshRep& mesh, std::uint32_t index, const Placement& placement,
                          double out[3]) {
    const float* v = mesh.GetPositions().data() + 3 * static_cast<std::size_t>(index);
    if (placement.identity) {
      out[0] = v[0], out[1] = v[1], out[2] = v[2];
      return;
    }
    const TAVMathPoint w = placement.world.Apply(TAVMathPoint(v[0], v[1], v[2]));
    out[0] = w.GetX(), out[1] = w.GetY(), out[2] = w.GetZ();
  }
};
