#pragma once

class TAVComponentRegistry;

// Registers the engine's own descriptor components ("SimilarSDDLate", "SimilarSVLFLate",
// "SimilarARTLate") in the registry. Called once, when the registry is first used.
void TAVRegisterBuiltinDescriptors(TAVComponentRegistry& registry);
