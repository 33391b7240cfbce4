#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/varnex/DuplicateFinder.h"

namespace varnex::cli {

// `varnex duplicates DB`: the groups of parts of an index that are copies, the same geometry,
// near variants or mirror images of each other, from the stored vectors alone.
class DuplicatesCommand {
 public:
  // Adds the subcommand to app; the parsed arguments land in this object.
  CLI::App* configure(CLI::App& app);
  // Writes the groups to out (a table, JSON or CSV); 0 when the index could be read, 1 otherwise.
  int run(FILE* out);

 private:
  std::string database_;
  DuplicateSettings settings_;
  bool json_ = false;
  bool csv_ = false;
  unsigned threads_ = 0;
};

}  // namespace varnex::cli
