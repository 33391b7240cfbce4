/*
 * Forwards each read directly to the importer that does the work, keeping no state and adding no
 * checks, so outcomes come back unchanged, errors and warnings included.
 */
#include "tools/import/LinkedReaders.h"

#include "tools/import/AssimpImporter.h"
#include "tools/import/OcctImporter.h"

using varnex::import::detail::ReadOutcome;

ReadOutcome LinkedReaders::readStep(const std::string& path, const ImportOptions& options) {
  return OcctImporter::readStep(path, options);
}

ReadOutcome LinkedReaders::readIges(const std::string& path, const ImportOptions& options) {
  return OcctImporter::readIges(path, options);
}

ReadOutcome LinkedReaders::readAssimp(const std::string& path, int fd) {
  return AssimpImporter::read(path, fd);
}
