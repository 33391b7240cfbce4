#pragma once

#include "platform/similarity/TAVISimilarSpecifications.h"
#include "platform/similarity/TAVIUnknown.h"

class VARNEX_PLATFORM_API TAVISimilarFactory : public TAVIUnknown {
 public:
  // On success a new, empty set owned by the caller (count 1).
  virtual HRESULT CreateSimilarSpecifications(TAVISimilarSpecifications** specs) = 0;
};

// Gives the engine's factory (a new reference the caller releases), or null with a negative code.
VARNEX_PLATFORM_API HRESULT GetSimilarFactory(TAVISimilarFactory** factory);
