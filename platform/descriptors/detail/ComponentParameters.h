#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "platform/descriptors/detail/DescriptorParameters.h"

namespace varnex::descriptors::detail {

// The parameter tables of the engine's descriptor components: the one place where their keys,
// defaults and ranges are written. The components read them, the tests check them against the
// default descriptor file and the documentation.

// "SimilarSDDLate".
enum SddParameter : std::size_t { kSddResolution, kSddTriples, kSddBins, kSddSeed, kSddMirror };
extern const std::array<Parameter, 5> kSddParameters;

// "SimilarSVLFLate".
enum SvlfParameter : std::size_t {
  kSvlfResolution,
  kSvlfFrequencies,
  kSvlfSupersample,
  kSvlfMirror
};
extern const std::array<Parameter, 4> kSvlfParameters;

// "SimilarARTLate".
enum ArtParameter : std::size_t { kArtResolution, kArtRadial, kArtAngular, kArtMirror };
extern const std::array<Parameter, 4> kArtParameters;

// The table of a component by its registered name; empty for any other name.
std::span<const Parameter> ComponentParameters(std::string_view component);

}  // namespace varnex::descriptors::detail
