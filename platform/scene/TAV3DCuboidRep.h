#pragma once

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/math/TAVMathPointf.h"
#include "platform/math/TAVMathVectorf.h"
#include "platform/scene/TAV3DRep.h"

// A cuboid spanned from a corner by three edges (any of which may be zero: a section rectangle
// is a flat cuboid). It carries no triangles of the part.
class VARNEX_PLATFORM_API TAV3DCuboidRep : public TAV3DRep {
 public:
  // A new cuboid, or null when a coordinate of the corner or of an edge is not finite. mode is
  // stored as given (2 marks a section cuboid).
  static TAV3DCuboidRep* CreateRep(const TAVMathPointf& corner, const TAVMathVectorf& edgeX,
                                   const TAVMathVectorf& edgeY, const TAVMathVectorf& edgeZ,
                                   int mode);

  TAVRepType GetType() const override { return TAVRepType::Cuboid; }
  const TAVMathPointf& GetCorner() const { return corner_; }
  const TAVMathVectorf& GetEdgeX() const { return edges_[0]; }
  const TAVMathVectorf& GetEdgeY() const { return edges_[1]; }
  const TAVMathVectorf& GetEdgeZ() const { return edges_[2]; }
  int GetMode() const { return mode_; }

 private:
  TAV3DCuboidRep() = default;
  ~TAV3DCuboidRep() override = default;
  TAVMathPointf corner_;
  TAVMathVectorf edges_[3];
  int mode_ = 0;
};
