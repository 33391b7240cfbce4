#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// One command of the tool. The tool walks a table of them: each gets a subcommand named after
// it, its options land in the object, and the one the user chose runs.
class Command {
 public:
  virtual ~Command() = default;
  // The word that selects the command ("signature").
  virtual const char* name() const = 0;
  // One line for the tool's overview.
  virtual std::string summary() const = 0;
  // Adds the command's arguments, options and footer to command (its subcommand); the parsed
  // values land in this object.
  virtual void configure(CLI::App& command) = 0;
  // Runs the parsed command with the results to out; its exit status (0 when everything asked
  // for was done, 1 when something failed).
  virtual int run(FILE* out) = 0;
  // The import options the command was given; null for a command that imports no part.
  virtual const CommonOptions* common() const { return nullptr; }
};

}  // namespace varnex::cli
