#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnex::cli {

// What the tool learnt about one part file: the library's key/value entries in order, its result
// code, and an error line (empty when the file was done) for an import or computation failure.
struct PartSignature {
  std::string file;
  int result = 0;
  std::vector<std::pair<std::string, std::string>> entries;
  std::string error;
  std::vector<std::string> warnings;

  // True when the file was imported and its signature computed without failure.
  bool ok() const { return error.empty(); }
  // Value of the first entry with this key, or null when there is none.
  const std::string* find(std::string_view key) const;
};

}  // namespace varnex::cli
