#pragma once

#include "tools/import/PartImporter.h"
#include "tools/import/isolation/IsolatedImporter.h"
#include "varnex/ImportOptions.h"

namespace varnex::detail {

// The worker settings of options: their limits, and the worker program found beside this
// library (or the program) or in its ../libexec/varnex.
IsolatedImporter::Settings isolationSettings(const ImportOptions& options);
// The readers' own options (the tessellation) of options.
::ImportOptions readerOptions(const ImportOptions& options);

}  // namespace varnex::detail
