#include "platform/startup/TAVPlatformStartup.h"

#include "platform/descriptors/TAVBuiltinDescriptors.h"
#include "platform/similarity/TAVComponentRegistry.h"

void TAVPlatformStartup() {
  TAVRegisterBuiltinDescriptors(TAVComponentRegistry::Instance());
}

namespace {

// Static initialisation is the load step: the dynamic loader runs it before dlopen returns and
// before main, so every caller, scripted test overrides included, finds the registry filled.
struct LoadStep {
  LoadStep() { TAVPlatformStartup(); }
};
const LoadStep kLoadStep;

}  // namespace
