#pragma once

// Export macro of the platform layer's shared object. Every class and free function that other
// shared objects use carries it; everything else stays hidden.
#if defined(_WIN32)
#if defined(VARNEX_PLATFORM_BUILDING)
#define VARNEX_PLATFORM_API __declspec(dllexport)
#else
#define VARNEX_PLATFORM_API __declspec(dllimport)
#endif
#else
#define VARNEX_PLATFORM_API __attribute__((visibility("default")))
#endif
