#include "platform/descriptors/detail/ComponentParameters.h"

namespace varnex::descriptors::detail {

using enum ParameterKind;

// "triples" was first called "pairs" (it always counted point triples); files that say "pairs"
// are still read. "weight" is the descriptor's weight in the signature's L1 distance, in percent
// (ValueForms.h): set by each family's separating power on labelled parts (docs/retrieval.md).
const std::array<Parameter, 6> kSddParameters = {{
    {"resolution", Integer, 10, 2, 200},
    {"triples", Integer, 65536, 64, 1 << 22, "pairs"},
    {"bins", Integer, 40, 1, 1024},
    {"seed", Seed, 2016, 0, 0},
    {"mirror", Flag, 0, 0, 1},
    {"weight", Integer, 40, 1, 100},
}};

const std::array<Parameter, 7> kSvlfParameters = {{
    {"resolution", Integer, 32, 8, 256},
    {"frequencies", Integer, 5, 1, 16},
    {"rings", Integer, 4, 0, 32},
    {"separate", Integer, 2, 0, 16},
    {"supersample", Integer, 1, 1, 16},
    {"mirror", Flag, 0, 0, 1},
    {"weight", Integer, 100, 1, 100},
}};

const std::array<Parameter, 5> kArtParameters = {{
    {"resolution", Integer, 10, 2, 200},
    {"radial", Integer, 8, 1, 32},
    {"angular", Integer, 4, 1, 16},
    {"mirror", Flag, 0, 0, 1},
    {"weight", Integer, 60, 1, 100},
}};

std::span<const Parameter> ComponentParameters(std::string_view component) {
  if (component == "SimilarSDDLate") return kSddParameters;
  if (component == "SimilarSVLFLate") return kSvlfParameters;
  if (component == "SimilarARTLate") return kArtParameters;
  return {};
}

}  // namespace varnex::descriptors::detail
