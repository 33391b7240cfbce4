#pragma once

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/similarity/TAVISimilarFactory.h"
#include "platform/similarity/TAVRefCounted.h"

// The engine's factory: makes empty TAVSimilarSpecifications sets.
class VARNEX_PLATFORM_API TAVSimilarFactory : public TAVRefCounted<TAVISimilarFactory> {
 public:
  // A new factory (count 1), or null when memory runs out.
  static TAVSimilarFactory* Create();

  // *specs is a new empty TAVSimilarSpecifications; E_POINTER for a null specs, E_OUTOFMEMORY
  // (and *specs null) when it cannot be made.
  HRESULT CreateSimilarSpecifications(TAVISimilarSpecifications** specs) override;

 private:
  TAVSimilarFactory() = default;
  ~TAVSimilarFactory() override = default;
};
