#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/parts/PartSignature.h"

namespace varnex::cli {

// The length unit part files are drawn in, for the whole run and per file extension, so that
// sizes of parts from different sources compare in millimetres.
class PartUnits {
 public:
  // Millimetres per unit of a unit name: "mm" 1, "inch" 25.4, "0.1inch" 2.54, "m" 1000; none for
  // another name.
  static std::optional<double> millimetresPer(std::string_view unit);

  // Sets the unit of every file whose extension has no unit of its own; false for an unknown
  // unit name.
  bool setDefault(std::string_view unit);
  // Sets the unit of one extension from "EXT=UNIT" (the extension without its dot, any case; a
  // later setting of the same extension wins); false when the text is not of that form or the
  // unit is unknown.
  bool setForExtension(std::string_view setting);
  // Millimetres per unit of the file at path: its extension's unit, else the default (mm).
  double scaleFor(const std::string& path) const;

  // Multiplies the size values of every "..._precond" entry by the scale: the first three (the
  // extents along the principal axes) by scale, the fourth (the area) by its square and the fifth
  // (the volume) by its cube; later values are kept. The shape values are scale-invariant and
  // stay as they are, bit for bit. A value that is not a list of numbers is kept as it is.
  static void scaleSizes(PartSignature& part, double scale);

 private:
  double default_ = 1.0;
  std::vector<std::pair<std::string, double>> byExtension_;  // lower-case extension, scale
};

}  // namespace varnex::cli
