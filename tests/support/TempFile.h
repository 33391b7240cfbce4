#pragma once

#include <string>
#include <string_view>

#include "support/TempDir.h"

namespace varnex::testing {

// A file with the given bytes in a fresh temporary directory, removed with the directory when
// the object ends.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes, const std::string& name = "specs.txt");

  const std::string& Path() const { return path_; }
  const std::string& Directory() const { return directory_.Path(); }

 private:
  TempDir directory_;
  std::string path_;
};

}  // namespace varnex::testing
