#pragma once

#include <string>

// A fresh directory under the system's temporary directory, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to file(name), creating its directories; gives the full path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};
