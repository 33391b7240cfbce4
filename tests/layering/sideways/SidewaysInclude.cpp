// A signature-level target including the light specifications beside it: must not compile.
#include "lightspecs/PLMHoleSpec.h"
#include "platform/similarity/TAVI3DSimilarDescriptor.h"

int VarnexLayeringProbeSideways() {
  return 1;
}
