#pragma once

#include <string>

#include "tools/import/PartImporter.h"
#include "tools/import/detail/MeshData.h"

// The readers that need a large library (Open CASCADE for STEP and IGES, assimp for the other
// mesh formats), behind one interface, so that a program can load them only when a file needs
// them (PluginReaders) or link them (LinkedReaders).
class ExternalReaders {
 public:
  virtual ~ExternalReaders() = default;
  // Reads the STEP file at path (a path Open CASCADE may open); errors in the outcome.
  virtual varnex::import::detail::ReadOutcome readStep(const std::string& path,
                                                       const ImportOptions& options) = 0;
  // Reads the IGES file at path; errors in the outcome.
  virtual varnex::import::detail::ReadOutcome readIges(const std::string& path,
                                                       const ImportOptions& options) = 0;
  // Reads a mesh file assimp knows, at path with its open, checked descriptor fd (it stays the
  // caller's); errors in the outcome.
  virtual varnex::import::detail::ReadOutcome readAssimp(const std::string& path, int fd) = 0;
};
