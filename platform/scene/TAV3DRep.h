#pragma once

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/scene/TAVRep.h"

// A representation with 3D geometry (meshes, bags of 3D reps, cuboids).
class VARNEX_PLATFORM_API TAV3DRep : public TAVRep {
 protected:
  TAV3DRep() = default;
  ~TAV3DRep() override = default;
};
