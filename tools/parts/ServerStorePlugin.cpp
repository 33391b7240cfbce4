#include "tools/parts/ServerStorePlugin.h"

#include <dlfcn.h>

#include <cstdlib>

#include "tools/import/isolation/WorkerLocator.h"

namespace varnex::cli {

std::unique_ptr<IndexStore> ServerStorePlugin::open(const std::string& connection,
                                                    const std::string& shown, bool writable,
                                                    std::string& error) {
  std::string path;
  if (const char* named = std::getenv(kOverrideVariable); named != nullptr && *named != '\0') {
    path = named;
  } else {
    std::string why;
    path = WorkerLocator::locateProgram(WorkerLocator::codePath(), kFileName, why);
    if (path.empty()) {
      error = "cannot open a PostgreSQL index: " + why;
      return nullptr;
    }
  }
  // Never closed: a store it made may outlive this call, and loading it again costs nothing.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    return nullptr;
  }
  using Entry = const ServerStorePluginTable* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, VARNEX_SERVER_STORE_PLUGIN_ENTRY));
  const ServerStorePluginTable* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->version != ServerStorePluginTable::kVersion ||
      table->open == nullptr) {
    error = path + " is not the PostgreSQL store of this build of varnex";
    return nullptr;
  }
  return table->open(connection, shown, writable, error);
}

}  // namespace varnex::cli
