#pragma once

#include <vector>

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/scene/TAVRep.h"

// Reads the triangles of a whole representation tree.
class VARNEX_PLATFORM_API TAVSceneTriangles {
 public:
  // Number of mesh triangles in the tree; 0 for null. Saturates at UINT32_MAX.
  static unsigned Count(const TAVRep* rep);
  // Appends every mesh triangle of the tree to xyz as nine doubles (three corners), in the tree's
  // order, with the bags' transformations applied. Non-finite triangles are appended as well.
  static void Collect(const TAVRep* rep, std::vector<double>& xyz);
};
