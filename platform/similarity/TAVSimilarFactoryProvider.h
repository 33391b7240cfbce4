#pragma once

#include <functional>

#include "platform/kit/TAVResult.h"
#include "platform/kit/VarnexPlatformExport.h"
#include "platform/similarity/TAVISimilarFactory.h"

// Where GetSimilarFactory takes its factory from: the engine's own TAVSimilarFactory, unless a
// test has installed a provider of its own with TAVSimilarFactoryOverride (platform/testing).
// Thread-safe.
class VARNEX_PLATFORM_API TAVSimilarFactoryProvider {
 public:
  // Gives a new factory reference (the caller releases it), or null for "no factory".
  using Provider = std::function<TAVISimilarFactory*()>;

  // What GetSimilarFactory does: *factory from the current provider; S_OK, or E_FAIL with
  // *factory null when it gives none; E_POINTER for a null factory.
  static HRESULT Provide(TAVISimilarFactory** factory);

 private:
  friend class TAVSimilarFactoryOverride;
  // Installs provider (an empty one restores the engine's own) and gives the one it replaces.
  static Provider Exchange(Provider provider);
};
