#pragma once

// The platform library's load step: registers the engine's own descriptor components in the
// component registry, before any caller outside the library can reach the registry. It runs once,
// when the shared object is loaded (or, in a program linked with the platform's objects, before
// main); it sits above both the registry and the descriptors so that neither includes the other.
void TAVPlatformStartup();
