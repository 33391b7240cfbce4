#pragma once

#include <vector>

#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DRep.h"
#include "platform/scene/TAVRepPtr.h"
#include "tools/render/ThumbnailImage.h"
#include "tools/varnex/PartFiles.h"

// Parts and image comparisons for the renderer's tests.
class RenderParts {
 public:
  using Triangles = std::vector<PartFiles::Triangle>;

  // An L bracket with a block on its foot, off centre: no two principal spreads alike and no
  // plane of symmetry, so its principal frame is fully determined.
  static Triangles bracket();
  // The triangles with move applied to every corner.
  static Triangles moved(const Triangles& triangles, const TAVMathTransformation& move);
  // A mesh of the triangles (three vertices of its own per triangle).
  static TAVRepPtr<TAV3DRep> mesh(const Triangles& triangles);
  // A bag placed by placement holding a mesh of the triangles.
  static TAVRepPtr<TAV3DRep> placed(const Triangles& triangles,
                                    const TAVMathTransformation& placement);

  // How far two images of the same size are apart, over grey and alpha.
  struct Difference {
    double mean = 0;      // mean absolute difference per channel, 0..255
    double farShare = 0;  // share of pixels with a channel more than 64 apart
  };
  static Difference compare(const ThumbnailImage& a, const ThumbnailImage& b);
};
