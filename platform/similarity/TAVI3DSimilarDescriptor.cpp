/*
 * Defines the descriptor interface's identifier and routes creation by name to the process-wide
 * registry.
 */
#include "platform/similarity/TAVI3DSimilarDescriptor.h"

#include "platform/similarity/TAVComponentRegistry.h"

const TAVIID IID_TAVI3DSimilarDescriptor{"TAVI3DSimilarDescriptor"};

HRESULT TAVInstantiateComponent(const char* name, const TAVIID& iid, void** object) {
  return TAVComponentRegistry::Instance().Instantiate(name, iid, object);
}
