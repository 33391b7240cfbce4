/*
 * Binds three component names to factory functions under one shared interface identifier, so the
 * registry can create each descriptor by name.
 */
#include "platform/descriptors/TAVBuiltinDescriptors.h"

#include "platform/descriptors/TAVSimilarARTLate.h"
#include "platform/descriptors/TAVSimilarSDDLate.h"
#include "platform/descriptors/TAVSimilarSVLFLate.h"
#include "platform/similarity/TAVComponentRegistry.h"
#include "platform/similarity/TAVI3DSimilarDescriptor.h"

void TAVRegisterBuiltinDescriptors(TAVComponentRegistry& registry) {
  // Nothing is created during registration; a factory runs only when called. The explicit return
  // type converts each concrete pointer to the common TAVIUnknown base.
  registry.Register("SimilarSDDLate", IID_TAVI3DSimilarDescriptor,
                    []() -> TAVIUnknown* { return TAVSimilarSDDLate::Create(); });
  registry.Register("SimilarSVLFLate", IID_TAVI3DSimilarDescriptor,
                    []() -> TAVIUnknown* { return TAVSimilarSVLFLate::Create(); });
  registry.Register("SimilarARTLate", IID_TAVI3DSimilarDescriptor,
                    []() -> TAVIUnknown* { return TAVSimilarARTLate::Create(); });
}
