#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex query FILE`: the one-line query string of a part.
class QueryCommand : public Command {
 public:
  static constexpr const char* kName = "query";

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Writes the line to out; 0 when done, 1 when the part failed (nothing written).
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }

 private:
  CommonOptions common_;
  std::string file_;
};

}  // namespace varnex::cli
