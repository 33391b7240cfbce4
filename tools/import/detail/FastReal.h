#pragma once

#include <string_view>

namespace varnex::import::detail {

// Reads word, which must be wholly a number, as assimp's fast number reader reads it (optional
// sign; "nan", "inf", "infinity" in any case; digits with a '.' or ',' fraction of which 15
// digits count; an exponent; an integer part past 64 bits is no number), to the same bits, so
// that our own readers give the meshes the assimp path gave. Not correctly rounded. False when
// the word is not wholly a number; out is then unspecified.
bool parseFastReal(std::string_view word, float& out);
bool parseFastReal(std::string_view word, double& out);

}  // namespace varnex::import::detail
