/*
 * Opens a temporary stream in one of two ways: on Windows by trying random names in the temporary
 * directory, elsewhere through std::tmpfile().
 */
#include "support/TemporaryStream.h"

#if defined(_WIN32)
#include <filesystem>
#include <random>
#include <string>
#endif

namespace varnex::testing {

#if defined(_WIN32)
std::FILE* TemporaryStream() {
  std::random_device entropy;
  // A name already taken fails to open, so another is drawn; after 100 failures of whatever cause
  // the result is null.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path name = std::filesystem::temp_directory_path() /
                                       ("varnex-stream-" + std::to_string(entropy()) + ".tmp");
    // "x": never an existing file; "D": removed when closed.
    if (std::FILE* file = _wfopen(name.c_str(), L"w+bxD")) return file;
  }
  return nullptr;
}
#else
std::FILE* TemporaryStream() {
  return std::tmpfile();
}
#endif

}  // namespace varnex::testing
