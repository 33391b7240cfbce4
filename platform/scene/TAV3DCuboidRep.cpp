/*
 * Builds cuboids through one factory that checks all twelve coordinates before it allocates, so a
 * cuboid it returns has finite geometry.
 */
#include "platform/scene/TAV3DCuboidRep.h"

#include <cmath>
#include <new>

namespace {
bool IsFinite(float x, float y, float z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}
}  // namespace

TAV3DCuboidRep* TAV3DCuboidRep::CreateRep(const TAVMathPointf& corner, const TAVMathVectorf& edgeX,
                                          const TAVMathVectorf& edgeY, const TAVMathVectorf& edgeZ,
                                          int mode) {
  if (!IsFinite(corner.GetX(), corner.GetY(), corner.GetZ())) return nullptr;
  // Zero or parallel edges pass, since just NaN and infinity are refused; mode is not checked at
  // all.
  for (const TAVMathVectorf* edge : {&edgeX, &edgeY, &edgeZ}) {
    if (!IsFinite(edge->GetX(), edge->GetY(), edge->GetZ())) return nullptr;
  }
  auto* cuboid = new (std::nothrow) TAV3DCuboidRep();
  if (cuboid == nullptr) return nullptr;
  cuboid->corner_ = corner;
  cuboid->edges_[0] = edgeX;
  cuboid->edges_[1] = edgeY;
  cuboid->edges_[2] = edgeZ;
  cuboid->mode_ = mode;
  return cuboid;
}
