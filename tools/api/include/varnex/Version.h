#pragma once

#include "varnex/Export.h"

namespace varnex {

// The library's version, "MAJOR.MINOR.PATCH".
VARNEX_PARTS_API const char* version();

}  // namespace varnex
