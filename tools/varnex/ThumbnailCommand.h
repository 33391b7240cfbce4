#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/render/ThumbnailRenderer.h"
#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex thumbnail FILE -o OUT.png`: a small grey picture of the part as a PNG file.
class ThumbnailCommand {
 public:
  // Adds the subcommand to app; the parsed arguments land in this object.
  CLI::App* configure(CLI::App& app);
  // Writes the picture to the output file (to out for "-"); 0 when written, 1 when the part
  // cannot be imported or drawn or the file cannot be written.
  int run(FILE* out);
  const CommonOptions& common() const { return common_; }

 private:
  CommonOptions common_;
  std::string file_;
  std::string output_;
  ThumbnailOptions options_;
};

}  // namespace varnex::cli
