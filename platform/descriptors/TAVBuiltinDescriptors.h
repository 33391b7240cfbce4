#pragma once

class TAVComponentRegistry;

// Registers the engine's own descriptor components ("SimilarSDDLate", "SimilarSVLFLate",
// "SimilarARTLate") in the registry, replacing components of those names. Called by the platform
// library's load step.
void TAVRegisterBuiltinDescriptors(TAVComponentRegistry& registry);
