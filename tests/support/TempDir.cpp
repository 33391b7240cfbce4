/*
 * Makes a uniquely named directory for a test, builds paths inside it and removes the whole tree
 * on destruction. The platform branches differ in how they create the directory and join paths;
 * writing and removal are shared.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace varnex::testing {

#if defined(_WIN32)
namespace {
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
std::filesystem::path Native(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
}  // namespace

// No mkdtemp: try names made from the clock until one can be created afresh.
TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("varnex-test-" + std::to_string(entropy()));
    std::error_code ec;
    // Gives false for a name that already exists, so a directory made by another process is not
    // taken over and a new number is tried.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = Utf8(candidate.lexically_normal());
      return;
    }
  }
  throw std::runtime_error("TempDir: no directory could be made");
}

std::string TempDir::File(const std::string& name) const {
  return Utf8((Native(path_) / Native(name)).make_preferred());
}
#else
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnex-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place and creates the directory in the same step, so
  // pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("TempDir: mkdtemp failed");
  path_ = pattern;
}

std::string TempDir::File(const std::string& name) const {
  return path_ + "/" + name;
}
#endif

TempDir::~TempDir() {
  // The error code form does not throw, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  const std::string full = File(name);
  std::error_code ec;
  // Going through u8string makes the name read as UTF-8 on every platform, not in the local code
  // page.
  const std::filesystem::path file(std::u8string(full.begin(), full.end()));
  // Lets name hold subfolders: "a/b.txt" first makes a. An error here is not checked, as opening
  // the file then fails and is caught below.
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that an error while flushing the last bytes is seen too.
  out.close();
  if (!out) throw std::runtime_error("TempDir: cannot write " + full);
  return full;
}

}  // namespace varnex::testing
