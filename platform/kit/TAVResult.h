#pragma once

#include <cstdint>

// Result codes in the platform's form. The type is 32 bits wide and signed on every target so that
// failure codes such as E_FAIL (0x80004005) are negative as stored and "code < 0" means failure.
// On Windows it is the system's own type (long, 32 bits there), so callers that also include
// <windows.h> see one HRESULT; elsewhere long would be 64 bits and E_FAIL positive.
#if defined(_WIN32)
using HRESULT = long;
#else
using HRESULT = std::int32_t;
#endif
static_assert(sizeof(HRESULT) == 4 && static_cast<HRESULT>(0x80000000u) < 0,
              "result codes are 32-bit signed");

// <windows.h> defines the same codes as macros of the same values; either may come first.
#ifndef S_OK
inline constexpr HRESULT S_OK = 0;
#endif
#ifndef S_FALSE
inline constexpr HRESULT S_FALSE = 1;
#endif
#ifndef E_FAIL
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
#endif
#ifndef E_INVALIDARG
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
#endif
#ifndef E_OUTOFMEMORY
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
#endif
#ifndef E_NOINTERFACE
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
#endif
#ifndef E_POINTER
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
#endif

// True when code reports success (0 or more).
constexpr bool TAVSucceeded(HRESULT code) {
  return code >= 0;
}
// True when code reports a failure (below 0).
constexpr bool TAVFailed(HRESULT code) {
  return code < 0;
}
