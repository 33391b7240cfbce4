#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/parts/DuplicateFinder.h"
#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex report DB -o report.html`: one self-contained HTML page of an index's groups of
// duplicates and mirror images (as duplicates finds them) and, with --query, the nearest parts
// of a part (as search finds them), with the stored pictures.
class ReportCommand : public Command {
 public:
  static constexpr const char* kName = "report";

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Writes the page; 0 when it was written with everything asked for, 1 otherwise.
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }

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
