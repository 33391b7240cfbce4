#pragma once

#include "platform/kit/TAVResult.h"
#include "platform/kit/VarnexPlatformExport.h"

// Interface identifier.
struct VARNEX_PLATFORM_API TAVIID {
  const char* name;
  bool operator==(const TAVIID& other) const;
};

// Root of the engine's reference-counted objects. A new object comes with a count of 1 for its
// receiver; Release gives the count after the call, and the object ends when it reaches 0.
class VARNEX_PLATFORM_API TAVIUnknown {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;

 protected:
  virtual ~TAVIUnknown() = default;
};
