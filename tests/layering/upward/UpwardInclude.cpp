// A math-level target including the scene layer above it: must not compile.
#include "platform/math/TAVMathPoint.h"
#include "platform/scene/TAVRep.h"

int VarnexLayeringProbeUpward() {
  return 1;
}
