#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/api/DuplicateGrouping.h"
#include "tools/parts/DuplicateFinder.h"
#include "tools/varnex/Command.h"

namespace varnex::cli {

// `varnex duplicates DB`: the groups of parts of an index that are copies, the same geometry,
// near variants or mirror images of each other, from the stored vectors alone.
class DuplicatesCommand : public Command {
 public:
  static constexpr const char* kName = "duplicates";

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Writes the groups to out (a table, JSON or CSV); 0 when the index could be read, 1 otherwise.
  int run(FILE* out) override;
  // Adds the options that make settings (--max-distance, --shape-only) to command.
  static void addSettingsTo(CLI::App& command, DuplicateSettings& settings);
  // DuplicateGrouping::find, its warnings and error on standard error.
  static bool findGroups(const std::string& database, const DuplicateSettings& settings,
                         unsigned threads, std::vector<DuplicateSection>& sections);

 private:
  std::string database_;
  DuplicateSettings settings_;
  bool json_ = false;
  bool csv_ = false;
  unsigned threads_ = 0;
};

}  // namespace varnex::cli
