#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace varnex::bench {

// The default signature length: SDD, SVLF and ART3D values.
constexpr std::size_t kSignatureDimension = 416;

// A signature like the library's: three non-negative parts of 160, 128 and 128 values, each
// summing to 1/3, drawn from gen.
std::vector<float> syntheticSignature(std::mt19937& gen);

}  // namespace varnex::bench
