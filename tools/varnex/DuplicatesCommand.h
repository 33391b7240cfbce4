#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/parts/DuplicateFinder.h"
#include "tools/varnex/Command.h"

namespace varnex::cli {

// One member of a group of duplicates: its part, all its paths, and how it relates to the
// group's first member.
struct DuplicateMember {
  std::int64_t id = 0;
  std::vector<std::string> paths;
  double distance = 0;
  double shape = 0;
  double sizeRatio = 1;
  std::vector<float> extents;  // along the principal axes; empty when unknown
  std::string relation;        // first, identical, same, near or mirror
};

struct DuplicateGroup {
  std::size_t number = 0;  // counted on over every section
  std::vector<DuplicateMember> members;
};

struct DuplicateSection {
  const char* key;    // JSON and CSV name
  const char* title;  // table heading
  std::vector<DuplicateGroup> groups;
};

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
  // The four sections of groups of the index at database with settings (threads: 0 for all
  // cores); false, with the reason on standard error, when the index cannot be read or its
  // parts are not comparable. Rows the index holds badly are warned about.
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
