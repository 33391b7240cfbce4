#pragma once

#include <optional>
#include <string>

#include "tools/parts/SpecificationId.h"

namespace varnex::cli {

// The specification this build's signature service describes parts with.
class SpecificationProbe {
 public:
  // The version of the specification file the signature service loads (located as it locates
  // it: VARNEX_SIMILAR_SPECS, else the data directory) and the descriptor codes of its signatures
  // (the "shconcat_code" of a small cube's signature). None, with a reason in error, when the
  // file cannot be loaded or its descriptors give no complete signature.
  static std::optional<SpecificationId> current(std::string& error);
  // The path of the specification file the signature service loads (VARNEX_SIMILAR_SPECS, else
  // the data directory), whether or not a file is there.
  static std::string location();
};

}  // namespace varnex::cli
