/*
 * Resolves a path, loads it and looks up one symbol; each step that fails ends in null with error
 * set. A path from the environment skips the locator.
 */
#include "tools/parts/detail/PluginModule.h"

#include <dlfcn.h>

#include <cstdlib>

#include "tools/import/isolation/WorkerLocator.h"

namespace varnex::cli::detail {

void* PluginModule::entry(const char* fileName, const char* overrideVariable, const char* entry,
                          const char* what, std::string& error) {
  std::string path;
  if (const char* named = std::getenv(overrideVariable); named != nullptr && *named != '\0') {
    path = named;
  } else {
    path = WorkerLocator::locateProgram(WorkerLocator::codePath(), fileName, error);
    if (path.empty()) return nullptr;
  }
  // RTLD_NOW makes unresolved references fail here, where they can be reported, rather than at a
  // later call; RTLD_LOCAL keeps the module's symbols from resolving later loads.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    return nullptr;
  }
  void* symbol = ::dlsym(handle, entry);
  if (symbol == nullptr) error = path + " is not " + what + " of this build of varnex";
  return symbol;
}

}  // namespace varnex::cli::detail
