#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/similarity/TAVComponentRegistry.h"
#include "platform/testing/TAVComponentOverride.h"
#include "support/DescriptorScript.h"
#include "support/EventLog.h"

namespace varnex::testing {

// Registers, for its lifetime, a component name whose instances are ScriptedDescriptors, and puts
// back what the name had before. Instance k (from 1) follows scripts[k-1] (the last script once
// they run out), is labelled "<name>#k" and logs "<name>#k made" when made.
class ScriptedComponent {
 public:
  ScriptedComponent(const std::string& name, DescriptorScript script, EventLog* log = nullptr);
  ScriptedComponent(const std::string& name, std::vector<DescriptorScript> scripts,
                    EventLog* log = nullptr);
  ScriptedComponent(const ScriptedComponent&) = delete;
  ScriptedComponent& operator=(const ScriptedComponent&) = delete;

  const DescriptorProbe& Probe() const { return *probe_; }

 private:
  std::shared_ptr<DescriptorProbe> probe_;
  TAVComponentOverride override_;
};

}  // namespace varnex::testing
