#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex index DB PATH...`: signatures of every part file under the paths into an index.
class IndexCommand : public Command {
 public:
  static constexpr const char* kName = "index";

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Indexes the files; 0 when every file was indexed or already was, 1 when some failed or the
  // database cannot be used. Messages and the progress bar go to standard error.
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }
  // Blocks SIGINT and SIGTERM in the calling thread and so in every thread it starts later; run
  // then takes them between two files. Called before the program starts any thread.
  static void holdInterruptions();
  // Exit status of a run ended by SIGINT or SIGTERM: 128 + the signal's number.
  static constexpr int kInterrupted = 128;

 private:
  CommonOptions common_;
  std::string database_;
  std::vector<std::string> paths_;
  unsigned threads_ = 0;
  bool prune_ = false;
  bool thumbnails_ = false;
  bool retryFailed_ = false;
};

}  // namespace varnex::cli
