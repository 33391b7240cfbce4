#pragma once

#include <string>

#include "tools/import/PartImporter.h"
#include "tools/import/isolation/IsolatedImporter.h"
#include "varnex/ImportOptions.h"

namespace varnex::detail {

// The worker settings of options: their limits, and the worker program found beside this
// library (or the program) or in its ../libexec/varnex.
IsolatedImporter::Settings isolationSettings(const ImportOptions& options);
// Why options cannot be used (an unknown unit, a tessellation tolerance that is not a finite
// positive number, a zero time limit); empty when they can.
std::string problemOf(const ImportOptions& options);
// The readers' own options (the tessellation) of options.
::ImportOptions readerOptions(const ImportOptions& options);

}  // namespace varnex::detail
