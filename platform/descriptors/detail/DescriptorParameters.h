#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace varnex::descriptors::detail
