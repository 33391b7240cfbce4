#pragma once

#include <vector>

#include "lightspecs/OPHoleConfig.h"
#include "tools/lightspecs/detail/HoleFinder.h"

namespace varnex::lightspecs {

// Holes of one kind: what a user means by "the 6 mm through holes".
struct HoleKind {
  double diameter = 0.0;  // of the kind's first hole
  bool through = false;
  double depth = 0.0;  // blind holes only (0 for through holes)
  int count = 0;       // instances of the kind, over all positions
};

// The holes of a part as hole records: one record per position, and a count per kind.
struct HoleTallyResult {
  OPHoleConfig config;          // one record per position, instance count >= 1
  std::vector<bool> through;    // per record of config, in order
  std::vector<HoleKind> kinds;  // by diameter, blind before through, then by depth
};

// Merges found holes into records and kinds.
class HoleTally {
 public:
  // One record per position: a hole that matches an earlier record by compareTessellationSpec
  // (diameters within 0.1, origins within 0.1, parallel axes) and has the same through flag only
  // increments that record's instance count (coincident copies, as two coincident bodies give).
  // Kinds group records whose diameters (and, for blind holes, depths) are within 0.1 of the
  // kind's first, whatever their position and direction.
  static HoleTallyResult tally(const std::vector<detail::FoundHole>& holes);
};

}  // namespace varnex::lightspecs
