#pragma once

#include <string>

#include "platform/similarity/TAVComponentRegistry.h"

// Test seam: registers maker under name for its lifetime and puts back what was there before.
class TAVComponentOverride {
 public:
  TAVComponentOverride(std::string name, const TAVIID& iid, TAVComponentRegistry::Maker maker);
  ~TAVComponentOverride();
  TAVComponentOverride(const TAVComponentOverride&) = delete;
  TAVComponentOverride& operator=(const TAVComponentOverride&) = delete;

 private:
  std::string name_;
  TAVComponentRegistry::Entry previous_;
};
