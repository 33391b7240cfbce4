#include "tools/api/detail/ImportSettings.h"

#include <string>

#include "tools/import/isolation/WorkerLocator.h"

namespace varnex::detail {

IsolatedImporter::Settings isolationSettings(const ImportOptions& options) {
  IsolatedImporter::Settings settings;
  std::string error;
  const std::string worker = WorkerLocator::locate(WorkerLocator::codePath(), error);
  if (worker.empty()) {
    settings.unavailable = error;
  } else {
    settings.command = {worker};
  }
  settings.timeoutSeconds = options.timeoutSeconds;
  settings.memoryMiB = options.memoryMiB;
  settings.maxTriangles = options.maxTriangles;
  return settings;
}

::ImportOptions readerOptions(const ImportOptions& options) {
  ::ImportOptions out;
  out.linearDeflection = options.linearDeflection;
  out.angularDeflection = options.angularDeflection;
  return out;
}

}  // namespace varnex::detail
