#pragma once

#include <CLI/CLI.hpp>

#include "tools/import/PartImporter.h"
#include "tools/import/isolation/IsolatedImporter.h"

namespace varnex::cli {

// Options every command that imports parts takes: import tolerances, the limits of the import
// workers, and library traces.
struct CommonOptions {
  ImportOptions import;
  IsolatedImporter::Settings isolation;  // its command is filled in by the tool
  bool trace = false;

  // Adds --deflection, --angular-deflection, --import-timeout, --import-memory, --max-triangles
  // and --trace to command.
  void addTo(CLI::App& command);
};

}  // namespace varnex::cli
