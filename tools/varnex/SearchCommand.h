#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex search DB FILE...`: the nearest indexed parts of each query part.
class SearchCommand {
 public:
  // Adds the subcommand to app; the parsed arguments land in this object.
  CLI::App* configure(CLI::App& app);
  // Writes the hits of each query to out; 0 when every query was answered, 1 otherwise.
  int run(FILE* out);
  const CommonOptions& common() const { return common_; }

 private:
  CommonOptions common_;
  std::string database_;
  std::vector<std::string> files_;
  std::size_t k_ = 10;
  bool mirror_ = false;
  bool shapeOnly_ = false;
  bool json_ = false;
  std::optional<double> maxSizeRatio_;
  std::optional<double> maxDistance_;
  std::optional<double> minScore_;
  unsigned threads_ = 0;
};

}  // namespace varnex::cli
