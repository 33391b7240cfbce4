/*
 * Finds an entry's value in place; the pointer lasts until entries changes.
 */
#include "tools/parts/PartSignature.h"

namespace varnex::cli {

const std::string* PartSignature::find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

}  // namespace varnex::cli
