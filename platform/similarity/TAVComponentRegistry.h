#pragma once

#include <functional>
#include <string>

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/similarity/TAVIUnknown.h"

// The components that TAVInstantiateComponent can make, by name. Filled with the engine's own
// descriptors by the platform library's load step (platform/startup), so it is complete before any
// outside caller runs; afterwards only tests change it (platform/testing). Thread-safe.
class VARNEX_PLATFORM_API TAVComponentRegistry {
 public:
  // Makes a new component (count 1) or gives null.
  using Maker = std::function<TAVIUnknown*()>;

  // The process's registry; the first call constructs it (thread-safe).
  static TAVComponentRegistry& Instance();

  ~TAVComponentRegistry();
  TAVComponentRegistry(const TAVComponentRegistry&) = delete;
  TAVComponentRegistry& operator=(const TAVComponentRegistry&) = delete;

  // Registers maker for name and interface, replacing an earlier one of that name. The maker runs
  // outside the registry's lock, so it may itself use the registry.
  void Register(const std::string& name, const TAVIID& iid, Maker maker);
  // Removes name; nothing happens for an unknown name.
  void Unregister(const std::string& name);
  bool Has(const std::string& name) const;
  // Same contract as TAVInstantiateComponent. The interface asked for must be the one registered;
  // for IID_TAVI3DSimilarDescriptor *object is a TAVI3DSimilarDescriptor*, for any other interface
  // the TAVIUnknown* the maker gave.
  HRESULT Instantiate(const char* name, const TAVIID& iid, void** object) const;

  struct Entry {
    TAVIID iid{nullptr};
    Maker maker;
  };
  // The entry of name, or an entry without maker.
  Entry Find(const std::string& name) const;
  void Put(const std::string& name, Entry entry);  // null maker removes

 private:
  TAVComponentRegistry();
  struct State;
  State* state_;
};
