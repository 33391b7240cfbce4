#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/kit/TAVResult.h"

class TAVISimilarSpecifications;

namespace varnex::descriptors::detail {

// Parameters of a descriptor come from its one-descriptor specification set as text. The rules,
// shared by every parameter:
//   - a missing key, or an empty value, gives the documented default;
//   - a value that is not a plain decimal integer (optional sign, digits, nothing else; blanks
//     around it are allowed) is malformed: E_INVALIDARG, and the component gives no result;
//   - a well-formed value outside the parameter's range is clamped to the range.

// Whole-text decimal integer within the range of long long.
bool ParseInteger(std::string_view text, long long& value);

// An integer parameter clamped to [lo, hi].
HRESULT ReadInteger(TAVISimilarSpecifications* specs, const char* key, long long fallback,
                    long long lo, long long hi, long long& value);

// A seed: a decimal integer from 0 to 2^64 - 1 (no clamping: anything else is malformed).
HRESULT ReadSeed(TAVISimilarSpecifications* specs, const char* key, std::uint64_t fallback,
                 std::uint64_t& value);

// A flag: "0" or "1"; any other value is malformed.
HRESULT ReadFlag(TAVISimilarSpecifications* specs, const char* key, bool fallback, bool& value);

// How a parameter's text is read.
enum class ParameterKind {
  Integer,  // clamped to [lo, hi] (lo >= 0)
  Flag,     // "0" or "1"
  Seed,     // 0 to 2^64 - 1, no clamping (lo and hi unused)
};

// One parameter of a descriptor: its key, its default and its range. formerKey, when set, is an
// earlier name of the key, still read when the key itself is missing (stored and user files).
struct Parameter {
  const char* key;
  ParameterKind kind;
  std::uint64_t fallback;
  long long lo, hi;
  const char* formerKey = nullptr;
};

// Reads every parameter of table, in order: values[i] is the value of table[i] (an Integer's
// clamped value, a Flag's 0 or 1, a Seed's value). The first malformed value stops the reading
// with E_INVALIDARG.
HRESULT ReadParameters(TAVISimilarSpecifications* specs, std::span<const Parameter> table,
                       std::vector<std::uint64_t>& values);

}  // namespace varnex::descriptors::detail
