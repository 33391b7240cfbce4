#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/varnex/CommonOptions.h"
#include "tools/parts/DuplicateFinder.h"

namespace varnex::cli {

// `varnex report DB -o report.html`: one self-contained HTML page of an index's groups of
// duplicates and mirror images (as duplicates finds them) and, with --query, the nearest parts
// of a part (as search finds them), with the stored pictures.
class ReportCommand {
 public:
  // Adds the subcommand to app; the parsed arguments land in this object.
  CLI::App* configure(CLI::App& app);
  // Writes the page; 0 when it was written with everything asked for, 1 otherwise.
  int run(FILE* out);
  const CommonOptions& common() const { return common_; }

 private:
  CommonOptions common_;
  std::string database_;
  std::string output_;
  std::string query_;
  std::size_t k_ = 10;
  bool mirror_ = false;
  DuplicateSettings settings_;
  unsigned threads_ = 0;
};

}  // namespace varnex::cli
