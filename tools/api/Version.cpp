/*
 * Returns the library version as the compiled-in text VARNEX_PARTS_VERSION.
 */
#include "varnex/Version.h"

namespace varnex {

const char* version() {
  return VARNEX_PARTS_VERSION;
}

}  // namespace varnex
