#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/parts/DuplicateFinder.h"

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

// The groups of duplicates of an index, by section, from its stored vectors alone.
class DuplicateGrouping {
 public:
  // The four sections of groups (byte-identical files, same geometry, near variants, mirror
  // pairs) of the index at database with settings (threads: 0 for all cores), opened read-only;
  // false, with the reason in error, when the index cannot be read or its parts are not
  // comparable. Rows the index holds badly are added to warnings, one line each.
  static bool find(const std::string& database, const DuplicateSettings& settings, unsigned threads,
                   std::vector<DuplicateSection>& sections, std::vector<std::string>& warnings,
                   std::string& error);
};

}  // namespace varnex::cli
