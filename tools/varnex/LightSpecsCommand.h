#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex lightspecs FILE...`: the light description of each part (holes, boxes, transformation,
// sections), as a table or JSON Lines.
class LightSpecsCommand : public Command {
 public:
  // The subcommand's name and its one-line description.
  static constexpr const char* kName = "lightspecs";
  static constexpr const char* kSummary =
      "Print the light description of each part file: holes (STEP, IGES), boxes, sections";

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Writes the results to out; 0 when every file was described, 1 when some failed. Each file is
  // described in a child process under the import time and memory limits (--import-timeout,
  // --import-memory); one that crashes or passes a limit fails with the reason. The caller runs
  // no other thread.
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }

 private:
  // The first byte of a child's answer: whether the file was described.
  static constexpr char kDescribed = '1';
  static constexpr char kFailed = '0';

  // In the child: describes file, reports its error and warnings on standard error, and returns
  // the status byte and the file's output (a JSON line, or its table when described).
  std::string describe(const std::string& file) const;

  CommonOptions common_;
  std::vector<std::string> files_;
  bool json_ = false;
};

}  // namespace varnex::cli
