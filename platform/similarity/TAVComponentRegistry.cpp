/*
 * Keeps a map from names to makers behind one mutex. Lookups go through Find, which returns a
 * copy, and changes go through Put, so neither leaves a reference into the map. Instantiate checks
 * the copied entry, runs its maker and hands the new reference to the caller.
 */
#include "platform/similarity/TAVComponentRegistry.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/similarity/TAVI3DSimilarDescriptor.h"

struct TAVComponentRegistry::State {
  mutable std::mutex mutex;
  std::map<std::string, Entry> entries;
};

TAVComponentRegistry::TAVComponentRegistry() : state_(new State) {}

TAVComponentRegistry::~TAVComponentRegistry() {
  delete state_;
}

TAVComponentRegistry& TAVComponentRegistry::Instance() {
  static TAVComponentRegistry registry;
  return registry;
}

void TAVComponentRegistry::Register(const std::string& name, const TAVIID& iid, Maker maker) {
  Put(name, Entry{iid, std::move(maker)});
}

void TAVComponentRegistry::Unregister(const std::string& name) {
  Put(name, Entry{});
}

bool TAVComponentRegistry::Has(const std::string& name) const {
  return static_cast<bool>(Find(name).maker);
}

TAVComponentRegistry::Entry TAVComponentRegistry::Find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto it = state_->entries.find(name);
  if (it == state_->entries.end()) return Entry{};
  return it->second;
}

void TAVComponentRegistry::Put(const std::string& name, Entry entry) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // An empty maker erases, so no stored entry lacks one; Unregister relies on this.
  if (!entry.maker) {
    state_->entries.erase(name);
  } else {
    state_->entries[name] = std::move(entry);
  }
}

HRESULT TAVComponentRegistry::Instantiate(const char* name, const TAVIID& iid,
                                          void** object) const {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Find takes a std::string, which cannot be built from null.
  if (name == nullptr) return E_FAIL;
  // The maker is copied out so that it runs without the lock held.
  const Entry entry = Find(name);
  if (!entry.maker) return E_FAIL;
  // Compared before the maker runs, so a mismatch leaves nothing to release.
  if (!(entry.iid == iid)) return E_NOINTERFACE;
  TAVIUnknown* made = entry.maker();
  if (made == nullptr) return E_FAIL;
  if (iid == IID_TAVI3DSimilarDescriptor) {
    // void* drops the type, so the pointer must be converted to the interface callers cast back
    // to.
    auto* descriptor = dynamic_cast<TAVI3DSimilarDescriptor*>(made);
    if (descriptor == nullptr) {
      made->Release();
      return E_NOINTERFACE;
    }
    *object = descriptor;
    return S_OK;
  }
  *object = made;
  return S_OK;
}
