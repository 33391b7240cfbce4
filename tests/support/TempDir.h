#pragma once

#include <string>
#include <string_view>

namespace varnex::testing {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object ends.
class TempDir {
 public:
  // Makes the directory; throws std::runtime_error when none can be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path.
  const std::string& Path() const { return path_; }
  // Path() joined with name (UTF-8, Windows separators on Windows); makes nothing.
  std::string File(const std::string& name) const;
  // Writes bytes to File(name), making its directories first, and gives that path; throws
  // std::runtime_error when the file cannot be written.
  std::string Write(const std::string& name, std::string_view bytes) const;

 private:
  std::string path_;
};

}  // namespace varnex::testing
