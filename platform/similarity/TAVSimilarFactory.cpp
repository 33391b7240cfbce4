#include "platform/similarity/TAVSimilarFactory.h"

#include <new>

#include "platform/similarity/TAVSimilarSpecifications.h"

TAVSimilarFactory* TAVSimilarFactory::Create() {
  return new (std::nothrow) TAVSimilarFactory();
}

unsigned long TAVSimilarFactory::AddRef() {
  return count_.fetch_add(1, std::memory_order_relaxed) + 1;
}

unsigned long TAVSimilarFactory::Release() {
  const unsigned long left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT TAVSimilarFactory::CreateSimilarSpecifications(TAVISimilarSpecifications** specs) {
  if (specs == nullptr) return E_POINTER;
  *specs = TAVSimilarSpecifications::Create();
  return *specs != nullptr ? S_OK : E_OUTOFMEMORY;
}
