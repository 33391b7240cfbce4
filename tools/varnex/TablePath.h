#pragma once

#include <string>

namespace varnex::cli {

// How a stored path is written in the tools' readable tables (search, duplicates): the one place
// to change it for every table.
class TablePath {
 public:
  // The text a table shows for path.
  static std::string text(const std::string& path);
};

}  // namespace varnex::cli
