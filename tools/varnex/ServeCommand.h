#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/parts/DuplicateFinder.h"
#include "tools/serve/SearchServer.h"
#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"

namespace varnex::cli {

// `varnex serve DB`: a local web page over an index opened read-only: drop a part file to find
// its nearest parts, browse the groups of duplicates and mirror images, click a part for its
// nearest parts, with the stored pictures.
class ServeCommand : public Command {
 public:
  static constexpr const char* kName = "serve";
  // Also listed by the tool, which runs the command in a program of its own (varnex-serve):
  // the HTTP server's libraries cost every other command milliseconds of start-up.
  static constexpr const char* kSummary =
      "Serve a local web page over an index (read-only): drop a part file to find its nearest "
      "parts, browse the groups of duplicates and mirror images, click a part for its nearest "
      "parts";
  static constexpr const char* kProgramName = "varnex-serve";
  static constexpr int kDefaultPort = 8765;

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Serves until SIGINT or SIGTERM (held back by the caller beforehand, as
  // IndexCommand::holdInterruptions does); writes the page's address to out once listening.
  // 0 after an interruption, 1 when the index cannot be read or the address not bound.
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }

 private:
  CommonOptions common_;
  std::string database_;
  std::string host_ = "127.0.0.1";
  int port_ = kDefaultPort;
  std::size_t k_ = 10;
  bool mirror_ = false;
  DuplicateSettings settings_;
  unsigned threads_ = 0;
  double maxUploadMegabytes_ = static_cast<double>(SearchServer::Limits::kDefaultUploadBytes >> 20);
  int transferTimeout_ = SearchServer::Limits{}.transferTimeoutSeconds;
};

}  // namespace varnex::cli
