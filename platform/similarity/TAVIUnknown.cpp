#include "platform/similarity/TAVIUnknown.h"

#include <cstring>

bool TAVIID::operator==(const TAVIID& other) const {
  // Identifiers are compared by name so that one defined in another shared object still matches.
  if (name == other.name) return true;
  if (name == nullptr || other.name == nullptr) return false;
  return std::strcmp(name, other.name) == 0;
}
