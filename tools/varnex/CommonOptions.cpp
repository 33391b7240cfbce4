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
  command
      .add_option("--import-timeout", isolation.timeoutSeconds,
                  "Seconds one file's import may take before it fails")
      ->check(CLI::Range(1u, 86400u))
      ->capture_default_str();
  command
      .add_option("--import-memory", isolation.memoryMiB,
                  "Memory (address space, MiB) one file's import may use before it fails")
      ->check(CLI::Range(64ul, 1ul << 30))
      ->capture_default_str();
  command
      .add_option("--max-triangles", isolation.maxTriangles,
                  "Most triangles a part may have after import; more fails the file")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{2'000'000'000}))
      ->capture_default_str();
  command.add_flag("--in-process", inProcess,
                   "Import in the tool's own process (for debugging): no time or memory limit, "
                   "and a crashing file ends the run");
  command.add_flag("--trace", trace, "Show the library's traces on standard error");
}

}  // namespace varnex::cli
