#pragma once

// Export macro of libVarnex: every exported class and function carries it; the rest stays hidden.
#if defined(_WIN32)
#if defined(VARNEX_BUILDING)
#define VARNEX_API __declspec(dllexport)
#else
#define VARNEX_API __declspec(dllimport)
#endif
#else
#define VARNEX_API __attribute__((visibility("default")))
#endif
