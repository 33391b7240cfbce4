/*
 * Ties command-line options to the fields of one settings object and turns the unit options into a
 * lookup by file extension. The adding methods run before parsing, and CLI11 then checks each
 * value and writes it into the fields; units is meaningful only after that.
 */
#include "tools/varnex/CommonOptions.h"

#include "tools/varnex/FiniteRange.h"

namespace varnex::cli {
namespace {

// Beyond these a tessellation no longer follows the surface at all.
constexpr double kMaxDeflection = 1e6;         // model units
constexpr double kMaxAngularDeflection = 3.2;  // radians, a little over a half turn

}  // namespace

// The options keep references to this object's fields, so it must outlive the parse and stay where
// it is. The values the fields hold at this point are the defaults shown in the help.
void CommonOptions::addTo(CLI::App& command) {
  command
      .add_option("--deflection", import.linearDeflection,
                  "STEP/IGES tessellation: largest distance between a surface and its triangles, "
                  "in model units (mm)")
      ->check(FiniteRange::positive(kMaxDeflection))
      ->capture_default_str();
  command
      .add_option("--angular-deflection", import.angularDeflection,
                  "STEP/IGES tessellation: largest angle between neighbouring facets, in radians")
      ->check(FiniteRange::positive(kMaxAngularDeflection))
      ->capture_default_str();
  command
      .add_option("--import-timeout", isolation.timeoutSeconds,
                  "Seconds one file's import may take before it fails")
      ->check(FiniteRange(1, 86400))
      ->capture_default_str();
  command
      .add_option("--import-memory", isolation.memoryMiB,
                  "Memory (address space, MiB) one file's import may use before it fails")
      ->check(FiniteRange(64, 1ul << 30))
      ->capture_default_str();
  command
      .add_option("--max-triangles", isolation.maxTriangles,
                  "Most triangles a part may have after import; more fails the file")
      ->check(FiniteRange(1, 2e9))
      ->capture_default_str();
  command.add_flag("--trace", trace, "Show the library's traces on standard error");
}

void CommonOptions::addUnitsTo(CLI::App& command) {
  command
      .add_option("--unit", unit,
                  "Length unit the part files are drawn in; sizes are given in millimetres")
      ->check(CLI::IsMember({"mm", "inch", "0.1inch", "m"}))
      ->capture_default_str();
  command
      .add_option("--unit-for", unitFor,
                  "Unit of the files with one extension, e.g. wrl=0.1inch (repeatable; units as "
                  "for --unit)")
      ->check(
          [](const std::string& setting) {
            // A throwaway object runs the same parser that units uses later, so a malformed
            // setting is refused during parsing with a message naming it.
            PartUnits probe;
            return probe.setForExtension(setting)
                       ? std::string()
                       : "expected EXT=UNIT with UNIT mm, inch, 0.1inch or m: " + setting;
          },
          "EXT=UNIT")
      ->type_name("EXT=UNIT")
      // One setting per occurrence: otherwise the option swallows the positionals after it.
      ->allow_extra_args(false);
}

PartUnits CommonOptions::units() const {
  PartUnits out;
  out.setDefault(unit);
  // The returned bool can be dropped because the option's check has already accepted each setting.
  for (const std::string& setting : unitFor) out.setForExtension(setting);
  return out;
}

}  // namespace varnex::cli
