/*
 * Imports through a LinkedReaders made afresh for each call, which stays alive until
 * PartFileReader has returned the result; questions about extensions go straight to ImportFormats.
 */
#include "tools/import/PartImporter.h"

#include "tools/import/ImportFormats.h"
#include "tools/import/LinkedReaders.h"
#include "tools/import/PartFileReader.h"

ImportResult PartImporter::importFile(const std::string& path, const ImportOptions& options) {
  LinkedReaders readers;
  return PartFileReader::read(path, options, readers);
}

bool PartImporter::isSupportedExtension(const std::string& path) {
  return ImportFormats::isSupportedExtension(path);
}

std::vector<std::string> PartImporter::supportedExtensions() {
  return ImportFormats::supportedExtensions();
}
