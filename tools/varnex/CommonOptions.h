#pragma once

#include <CLI/CLI.hpp>

#include "tools/import/PartImporter.h"

namespace varnex::cli {

// Options every command that imports parts takes: import tolerances and library traces.
struct CommonOptions {
  ImportOptions import;
  bool trace = false;

  // Adds --deflection, --angular-deflection and --trace to command.
  void addTo(CLI::App& command);
};

}  // namespace varnex::cli
