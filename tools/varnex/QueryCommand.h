#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex query FILE`: the one-line query string of a part.
class QueryCommand {
 public:
  // Adds the subcommand to app; the parsed arguments land in this object.
  CLI::App* configure(CLI::App& app);
  // Writes the line to out; 0 when done, 1 when the part failed (nothing written).
  int run(FILE* out);
  const CommonOptions& common() const { return common_; }

 private:
  CommonOptions common_;
  std::string file_;
};

}  // namespace varnex::cli
