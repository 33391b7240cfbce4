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
enum SddParameter : std::size_t {
  kSddResolution,
  kSddTriples,
  kSddBins,
  kSddSeed,
  kSddMirror,
  kSddWeight
};
extern const std::array<Parameter, 6> kSddParameters;

// "SimilarSVLFLate".
enum SvlfParameter : std::size_t {
  kSvlfResolution,
  kSvlfFrequencies,
  kSvlfRings,
  kSvlfSeparate,
  kSvlfSupersample,
  kSvlfMirror,
  kSvlfWeight
};
extern const std::array<Parameter, 7> kSvlfParameters;

// "SimilarARTLate".
enum ArtParameter : std::size_t { kArtResolution, kArtRadial, kArtAngular, kArtMirror, kArtWeight };
extern const std::array<Parameter, 5> kArtParameters;

// The table of a component by its registered name; empty for any other name.
std::span<const Parameter> ComponentParameters(std::string_view component);

}  // namespace varnex::descriptors::detail
