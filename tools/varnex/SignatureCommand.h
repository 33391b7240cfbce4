#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex signature FILE...`: the signature entries of each file, as a table or JSON Lines.
class SignatureCommand {
 public:
  // Adds the subcommand to app; the parsed arguments land in this object.
  CLI::App* configure(CLI::App& app);
  // Writes the results to out; 0 when every file was done, 1 when some failed.
  int run(FILE* out);
  const CommonOptions& common() const { return common_; }

 private:
  CommonOptions common_;
  std::vector<std::string> files_;
  bool json_ = false;
  bool full_ = false;
};

}  // namespace varnex::cli
