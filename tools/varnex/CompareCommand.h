#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex compare A B`: per-descriptor, overall and mirror distances and a verdict.
class CompareCommand {
 public:
  // Adds the subcommand to app; the parsed arguments land in this object.
  CLI::App* configure(CLI::App& app);
  // Writes the comparison to out; 0 when both parts were compared, 1 otherwise.
  int run(FILE* out);
  const CommonOptions& common() const { return common_; }

 private:
  CommonOptions common_;
  std::string a_;
  std::string b_;
  bool json_ = false;
};

}  // namespace varnex::cli
