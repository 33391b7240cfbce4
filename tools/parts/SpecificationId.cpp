/*
 * Turns a specification's identity into readable text, writing "(none)" where the code is empty.
 */
#include "tools/parts/SpecificationId.h"

namespace varnex::cli {

std::string SpecificationId::text() const {
  if (version == 0) return "an unknown specification";
  return "version " + std::to_string(version) + ", code " + (code.empty() ? "(none)" : code);
}

}  // namespace varnex::cli
