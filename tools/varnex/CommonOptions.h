#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tools/import/PartImporter.h"
#include "tools/import/isolation/IsolatedImporter.h"
#include "tools/parts/PartUnits.h"

namespace varnex::cli {

// Options every command that imports parts takes: import tolerances, the limits of the import
// workers, and library traces.
struct CommonOptions {
  ::ImportOptions import;                // the readers' own (not varnex::ImportOptions)
  IsolatedImporter::Settings isolation;  // its command is filled in by the tool
  bool trace = false;
  std::string unit = "mm";           // --unit
  std::vector<std::string> unitFor;  // --unit-for, "EXT=UNIT" each

  // Adds --deflection, --angular-deflection, --import-timeout, --import-memory, --max-triangles
  // and --trace to command.
  void addTo(CLI::App& command);
  // Adds --unit and --unit-for to command (for the commands that give or store sizes).
  void addUnitsTo(CLI::App& command);
  // The units the options name (checked when parsed).
  PartUnits units() const;
};

}  // namespace varnex::cli
