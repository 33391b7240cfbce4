/*
 * Finds a helper program on disk for a running tool. locate takes the environment override first
 * and otherwise leaves the search to locateProgram, which derives two candidate places from the
 * folder of the path it is given. That path is the caller's to supply, from selfPath or codePath.
 */
#include "tools/import/isolation/WorkerLocator.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Directories can pass the X_OK test too, hence the regular-file test; the error_code form reports
// failures as false instead of throwing.
bool isExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string WorkerLocator::selfPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string WorkerLocator::codePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&WorkerLocator::codePath), &info) == 0 ||
      info.dli_fname == nullptr || *info.dli_fname == '\0') {
    return selfPath();
  }
  std::error_code ec;
  const fs::path resolved = fs::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : resolved.string();
}

std::string WorkerLocator::locate(const std::string& selfPath, std::string& error) {
  error.clear();
  // An override that names no executable ends the search with an error, so a mistyped value is not
  // hidden by an installed worker.
  if (const char* named = std::getenv(kOverrideVariable); named != nullptr && *named != '\0') {
    if (isExecutableFile(named)) return named;
    error = std::string(kOverrideVariable) + " names no executable file: " + named;
    return {};
  }
  return locateProgram(selfPath, kWorkerName, error);
}

std::string WorkerLocator::locateProgram(const std::string& selfPath, const std::string& name,
                                         std::string& error) {
  error.clear();
  if (selfPath.empty()) {
    error = "cannot find " + name + ": the tool's own path is unknown";
    return {};
  }
  // For /opt/v/bin/tool the candidates are /opt/v/bin/NAME and /opt/v/libexec/varnex/NAME.
  const fs::path folder = fs::path(selfPath).parent_path();
  // Beside the tool (build tree, or installed into bin/), then the installed libexec/ folder.
  for (const fs::path& candidate : {folder / name, folder / ".." / "libexec" / "varnex" / name}) {
    if (isExecutableFile(candidate)) return candidate.lexically_normal().string();
  }
  error = "cannot find " + name + " beside " + folder.string() + " or in its ../libexec/varnex";
  return {};
}
