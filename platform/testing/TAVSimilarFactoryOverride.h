#pragma once

#include "platform/similarity/TAVSimilarFactoryProvider.h"

// Test seam: installs provider for its lifetime and puts back the previous one. Guards nest.
class TAVSimilarFactoryOverride {
 public:
  explicit TAVSimilarFactoryOverride(TAVSimilarFactoryProvider::Provider provider);
  ~TAVSimilarFactoryOverride();
  TAVSimilarFactoryOverride(const TAVSimilarFactoryOverride&) = delete;
  TAVSimilarFactoryOverride& operator=(const TAVSimilarFactoryOverride&) = delete;

 private:
  TAVSimilarFactoryProvider::Provider previous_;
};
