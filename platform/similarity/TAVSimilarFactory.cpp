/*
 * Makes the factory and, from it, specification sets, with non-throwing new, so a failed
 * allocation of either object comes back as null or E_OUTOFMEMORY.
 */
#include "platform/similarity/TAVSimilarFactory.h"

#include <new>

#include "platform/similarity/TAVSimilarSpecifications.h"

TAVSimilarFactory* TAVSimilarFactory::Create() {
  return new (std::nothrow) TAVSimilarFactory();
}

HRESULT TAVSimilarFactory::CreateSimilarSpecifications(TAVISimilarSpecifications** specs) {
  if (specs == nullptr) return E_POINTER;
  *specs = TAVSimilarSpecifications::Create();
  return *specs != nullptr ? S_OK : E_OUTOFMEMORY;
}
