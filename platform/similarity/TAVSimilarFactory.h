#pragma once

#include <atomic>

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/similarity/TAVISimilarFactory.h"

// The engine's factory: makes empty TAVSimilarSpecifications sets.
class VARNEX_PLATFORM_API TAVSimilarFactory : public TAVISimilarFactory {
 public:
  // A new factory (count 1), or null when memory runs out.
  static TAVSimilarFactory* Create();

  unsigned long AddRef() override;
  unsigned long Release() override;
  // *specs is a new empty TAVSimilarSpecifications; E_POINTER for a null specs, E_OUTOFMEMORY
  // (and *specs null) when it cannot be made.
  HRESULT CreateSimilarSpecifications(TAVISimilarSpecifications** specs) override;

 private:
  TAVSimilarFactory() = default;
  ~TAVSimilarFactory() override = default;
  std::atomic<unsigned long> count_{1};
};
