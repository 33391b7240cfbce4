#pragma once

#include <string>
#include <string_view>

namespace varnex::testing {

// A file with the given bytes in a fresh temporary directory, removed with the directory when
// the object ends.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes, const std::string& name = "specs.txt");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Directory() const { return directory_; }

 private:
  std::string directory_;
  std::string path_;
};

// Sets an environment variable for its lifetime and restores the earlier value (or its absence).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string previous_;
};

}  // namespace varnex::testing
