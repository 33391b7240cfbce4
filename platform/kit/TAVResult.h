#pragma once

#include <cstdint>

// Result codes in the platform's form. The type is 32 bits wide and signed on every target so that
// failure codes such as E_FAIL (0x80004005) are negative as stored and "code < 0" means failure.
using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

constexpr bool TAVSucceeded(HRESULT code) {
  return code >= 0;
}
constexpr bool TAVFailed(HRESULT code) {
  return code < 0;
}
