#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

void CommonOptions::addTo(CLI::App& command) {
  command
      .add_option("--deflection", import.linearDeflection,
                  "STEP/IGES tessellation: largest distance between a surface and its triangles, "
                  "in model units (mm)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command
      .add_option("--angular-deflection", import.angularDeflection,
                  "STEP/IGES tessellation: largest angle between neighbouring facets, in radians")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command.add_flag("--trace", trace, "Show the library's traces on standard error");
}

}  // namespace varnex::cli
