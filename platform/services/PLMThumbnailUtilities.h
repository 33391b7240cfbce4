#pragma once

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/scene/TAVRep.h"

class VARNEX_PLATFORM_API PLMThumbnailUtilities {
 public:
  // Triangles of the whole representation tree (meshes; cuboids carry none); 0 for null.
  static unsigned countTriangles(const TAVRep* rep);
};
