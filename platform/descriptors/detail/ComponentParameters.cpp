#include "platform/descriptors/detail/ComponentParameters.h"

namespace varnex::descriptors::detail {

using enum ParameterKind;

// "triples" was first called "pairs" (it always counted point triples); files that say "pairs"
// are still read.
const std::array<Parameter, 5> kSddParameters = {{
    {"resolution", Integer, 20, 2, 200},
    {"triples", Integer, 65536, 64, 1 << 22, "pairs"},
    {"bins", Integer, 40, 1, 1024},
    {"seed", Seed, 2016, 0, 0},
    {"mirror", Flag, 0, 0, 1},
}};

const std::array<Parameter, 4> kSvlfParameters = {{
    {"resolution", Integer, 32, 8, 256},
    {"frequencies", Integer, 4, 1, 16},
    {"supersample", Integer, 1, 1, 16},
    {"mirror", Flag, 0, 0, 1},
}};

const std::array<Parameter, 4> kArtParameters = {{
    {"resolution", Integer, 20, 2, 200},
    {"radial", Integer, 8, 1, 32},
    {"angular", Integer, 4, 1, 16},
    {"mirror", Flag, 0, 0, 1},
}};

std::span<const Parameter> ComponentParameters(std::string_view component) {
  if (component == "SimilarSDDLate") return kSddParameters;
  if (component == "SimilarSVLFLate") return kSvlfParameters;
  if (component == "SimilarARTLate") return kArtParameters;
  return {};
}

}  // namespace varnex::descriptors::detail
