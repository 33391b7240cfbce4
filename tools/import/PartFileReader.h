#pragma once

#include <string>

#include "tools/import/ExternalReaders.h"
#include "tools/import/PartImporter.h"

// Reads a part file: tells its format from its content (or its extension), checks its header,
// and reads it with our own readers (STL, VRML) or hands it to the external readers.
class PartFileReader {
 public:
  // As PartImporter::importFile, with STEP, IGES and assimp's formats read by readers. Never
  // throws; never crashes on bad input.
  static ImportResult read(const std::string& path, const ImportOptions& options,
                           ExternalReaders& readers);
};
