/*
 * Translates the public import options into worker settings and reader options. Those two
 * conversions copy values unchecked; problemOf is the separate test that tells whether the options
 * are usable.
 */
#include "tools/api/detail/ImportSettings.h"

#include <cmath>
#include <string>

#include "tools/parts/PartUnits.h"

#include "tools/import/isolation/WorkerLocator.h"

namespace varnex::detail {

IsolatedImporter::Settings isolationSettings(const ImportOptions& options) {
  IsolatedImporter::Settings settings;
  std::string error;
  const std::string worker = WorkerLocator::locate(WorkerLocator::codePath(), error);
  if (worker.empty()) {
    // A missing worker is no failure here: the reason travels in the settings, and the limits are
    // still filled in.
    settings.unavailable = error;
  } else {
    settings.command = {worker};
  }
  settings.timeoutSeconds = options.timeoutSeconds;
  settings.memoryMiB = options.memoryMiB;
  settings.maxTriangles = options.maxTriangles;
  return settings;
}

std::string problemOf(const ImportOptions& options) {
  // Checks run in order and the first problem is the only one reported.
  if (!cli::PartUnits::millimetresPer(options.unit)) {
    return "unknown unit '" + options.unit + "' (mm, inch, 0.1inch or m)";
  }
  // isfinite is needed for infinity, which v > 0 alone would accept; NaN fails both.
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (!positive(options.linearDeflection)) return "the linear deflection is not a positive number";
  if (!positive(options.angularDeflection)) {
    return "the angular deflection is not a positive number";
  }
  if (options.timeoutSeconds == 0) return "the import time limit is 0 seconds";
  return {};
}

::ImportOptions readerOptions(const ImportOptions& options) {
  ::ImportOptions out;
  out.linearDeflection = options.linearDeflection;
  out.angularDeflection = options.angularDeflection;
  return out;
}

}  // namespace varnex::detail
