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
  // Writes the results to out; 0 when every file was described, 1 when some failed.
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }

 private:
  CommonOptions common_;
  std::vector<std::string> files_;
  bool json_ = false;
};

}  // namespace varnex::cli
