/*
 * Saves the registry's entry for one name, replaces it, and writes it back on destruction. Guards
 * on the same name must end in reverse order.
 */
#include "platform/testing/TAVComponentOverride.h"

#include <utility>

TAVComponentOverride::TAVComponentOverride(std::string name, const TAVIID& iid,
                                           TAVComponentRegistry::Maker maker)
    : name_(std::move(name)) {
  TAVComponentRegistry& registry = TAVComponentRegistry::Instance();
  previous_ = registry.Find(name_);
  registry.Put(name_, TAVComponentRegistry::Entry{iid, std::move(maker)});
}

TAVComponentOverride::~TAVComponentOverride() {
  TAVComponentRegistry::Instance().Put(name_, std::move(previous_));
}
