/*
 * Each guard holds the provider that Exchange handed back, so nested guards must end in reverse
 * order.
 */
#include "platform/testing/TAVSimilarFactoryOverride.h"

#include <utility>

TAVSimilarFactoryOverride::TAVSimilarFactoryOverride(TAVSimilarFactoryProvider::Provider provider)
    : previous_(TAVSimilarFactoryProvider::Exchange(std::move(provider))) {}

TAVSimilarFactoryOverride::~TAVSimilarFactoryOverride() {
  TAVSimilarFactoryProvider::Exchange(std::move(previous_));
}
