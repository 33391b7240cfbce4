/*
 * Makes a uniquely named directory with mkdtemp, fills it with files on request and deletes the
 * whole tree in the destructor.
 */
#include "tools/varnex/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/varnex-cli-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

TempDir::~TempDir() {
  // With an error_code, a failed removal does not throw from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string full = file(name);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}
