/*
 * Overrides a component name with a creation function that makes a scripted descriptor per call.
 * The function holds its own copies of the name and scripts and shares the probe with this object,
 * where the tests read what the instances recorded.
 */
#include "support/ScriptedComponent.h"

#include <algorithm>
#include <utility>

#include "platform/similarity/TAVI3DSimilarDescriptor.h"
#include "support/ScriptedDescriptor.h"

namespace varnex::testing {

ScriptedComponent::ScriptedComponent(const std::string& name, DescriptorScript script,
                                     EventLog* log)
    : ScriptedComponent(name, std::vector<DescriptorScript>{std::move(script)}, log) {}

ScriptedComponent::ScriptedComponent(const std::string& name, std::vector<DescriptorScript> scripts,
                                     EventLog* log)
    : probe_(std::make_shared<DescriptorProbe>()),
      override_(
          name, IID_TAVI3DSimilarDescriptor,
          [name, scripts = std::move(scripts), log, probe = probe_]() -> TAVIUnknown* {
            const int k = ++probe->made;
            const std::string label = name + "#" + std::to_string(k);
            if (log != nullptr) log->Add(label + " made");
            // With two scripts, instances 1, 2 and 3 use indexes 0, 1 and 1. For an empty list the
            // subtraction wraps round, but the next line then takes a default script and leaves
            // index unused.
            const std::size_t index = std::min(static_cast<std::size_t>(k - 1), scripts.size() - 1);
            const DescriptorScript script = scripts.empty() ? DescriptorScript{} : scripts[index];
            return new ScriptedDescriptor(label, script, log, probe);
          }) {}

}  // namespace varnex::testing
