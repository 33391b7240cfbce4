#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex compare A B`: per-descriptor, overall and mirror distances and a verdict.
class CompareCommand : public Command {
 public:
  static constexpr const char* kName = "compare";

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Writes the comparison to out; 0 when both parts were compared, 1 otherwise.
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }

 private:
  CommonOptions common_;
  std::string a_;
  std::string b_;
  bool json_ = false;
};

}  // namespace varnex::cli
