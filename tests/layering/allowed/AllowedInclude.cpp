// Includes only what its target links: the math layer and the kit below it.
#include "platform/kit/TAVError.h"
#include "platform/math/TAVMathPoint.h"

int VarnexLayeringProbeAllowed() {
  return sizeof(TAVMathPoint) > 0 ? 1 : 0;
}
