#pragma once

#include "platform/kit/VarnexPlatformExport.h"

// The empty root of the platform's collections.
class VARNEX_PLATFORM_API TAVCollecRoot {
 public:
  TAVCollecRoot() = default;
  TAVCollecRoot(const TAVCollecRoot&) = default;
  TAVCollecRoot& operator=(const TAVCollecRoot&) = default;
  ~TAVCollecRoot() = default;
};
