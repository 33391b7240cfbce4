#pragma once

#include <CLI/CLI.hpp>

#include "tools/varnex/Diagnostics.h"

namespace varnex::cli {

// -q/--quiet and -v/--verbose, which every command takes.
class VerbosityOptions {
 public:
  // Adds both flags to command (they exclude each other).
  void addTo(CLI::App& command);
  // The level the flags name (Normal without either).
  Verbosity level() const;

 private:
  bool quiet_ = false;
  bool verbose_ = false;
};

}  // namespace varnex::cli
