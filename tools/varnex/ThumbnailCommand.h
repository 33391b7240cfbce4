#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/render/ThumbnailRenderer.h"
#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex thumbnail FILE -o OUT.png`: a small grey picture of the part as a PNG file.
class ThumbnailCommand : public Command {
 public:
  static constexpr const char* kName = "thumbnail";

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Writes the picture to the output file (to out for "-"); 0 when written, 1 when the part
  // cannot be imported or drawn or the file cannot be written.
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }

 private:
  CommonOptions common_;
  std::string file_;
  std::string output_;
  ThumbnailOptions options_;
};

}  // namespace varnex::cli
