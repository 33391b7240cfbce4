#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/parts/PartSignature.h"

namespace varnex::cli {

// A placement of a solid in its file: a row-major 3 x 3 matrix, then the translation.
using SolidPlacement = std::array<double, 12>;

// One solid of a part file as described: its signature under its own pose (the solid as defined,
// before its placement), its name and every place the file puts it.
struct SolidSignature {
  std::string name;
  std::vector<SolidPlacement> placements;  // one per instance, in file order
  PartSignature signature;

  // Solids described the same are one: solids whose signatures under their own pose have the
  // same entries (keys and values, in order) are merged into the first of them, in order, which
  // keeps its name and gains the others' placements. Solids whose description failed are kept
  // apart as they are.
  static std::vector<SolidSignature> merge(std::vector<SolidSignature> solids);
  // The identity placement.
  static SolidPlacement identity();
};

}  // namespace varnex::cli
