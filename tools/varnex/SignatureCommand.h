#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex signature FILE...`: the signature entries of each file, as a table or JSON Lines.
class SignatureCommand : public Command {
 public:
  static constexpr const char* kName = "signature";

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Writes the results to out; 0 when every file was done, 1 when some failed.
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }

 private:
  CommonOptions common_;
  std::vector<std::string> files_;
  bool json_ = false;
  bool full_ = false;
};

}  // namespace varnex::cli
