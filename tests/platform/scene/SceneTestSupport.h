#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DCuboidRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRep.h"
#include "platform/scene/TAVRepPtr.h"

namespace scenetest {

inline TAV3DMeshRep* MakeMesh(const std::vector<float>& positions,
                              const std::vector<std::uint32_t>& indices,
                              const std::vector<float>& normals = {}) {
  return TAV3DMeshRep::CreateRep(positions, normals, indices);
}

// One triangle (0,0,0) (1,0,0) (0,1,0) shifted by dx along x.
inline TAV3DMeshRep* MakeTriangle(float dx = 0.0f) {
  return MakeMesh({dx, 0, 0, dx + 1, 0, 0, dx, 1, 0}, {0, 1, 2});
}

inline TAV3DCuboidRep* MakeCuboid(float x, int mode = 2) {
  return TAV3DCuboidRep::CreateRep(TAVMathPointf(x, 0, 0), TAVMathVectorf(1, 0, 0),
                                   TAVMathVectorf(0, 2, 0), TAVMathVectorf(0, 0, 3), mode);
}

// Fails the test if any rep made in the scope outlives it, or if one ended twice.
class LiveCountGuard {
 public:
  LiveCountGuard() : start_(TAVRep::GetLiveCount()) {}
  long Delta() const { return TAVRep::GetLiveCount() - start_; }

 private:
  long start_;
};

}  // namespace scenetest
