/*
 * Keeps one process-wide provider behind a mutex and asks it, or the engine's factory when it is
 * empty, for a new factory on each call.
 */
#include "platform/similarity/TAVSimilarFactoryProvider.h"

#include <mutex>
#include <utility>

#include "platform/similarity/TAVSimilarFactory.h"

namespace {
struct ProviderSlot {
  std::mutex mutex;
  TAVSimilarFactoryProvider::Provider provider;  // empty: the engine's own factory
};

ProviderSlot& Slot() {
  // Built on first use, so it is ready even for a caller running during static initialisation.
  static ProviderSlot slot;
  return slot;
}
}  // namespace

HRESULT TAVSimilarFactoryProvider::Provide(TAVISimilarFactory** factory) {
  if (factory == nullptr) return E_POINTER;
  TAVSimilarFactoryProvider::Provider provider;
  {
    std::lock_guard<std::mutex> lock(Slot().mutex);
    // Copied, so an Exchange on another thread cannot destroy the provider while it is being
    // called.
    provider = Slot().provider;
  }
  // Called without the lock so that a provider may itself ask for the factory.
  *factory = provider ? provider() : TAVSimilarFactory::Create();
  return *factory != nullptr ? S_OK : E_FAIL;
}

TAVSimilarFactoryProvider::Provider TAVSimilarFactoryProvider::Exchange(Provider provider) {
  std::lock_guard<std::mutex> lock(Slot().mutex);
  std::swap(Slot().provider, provider);
  return provider;
}

HRESULT GetSimilarFactory(TAVISimilarFactory** factory) {
  return TAVSimilarFactoryProvider::Provide(factory);
}
