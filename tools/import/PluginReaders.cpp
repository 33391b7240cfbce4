/*
 * Loads a reader plugin the first time a format needs it and forwards the read through its
 * function table. STEP and IGES share one plugin, so whichever comes first loads it for both. The
 * outcome of that first attempt, table or error, is kept under the mutex and answers later
 * requests.
 */
#include "tools/import/PluginReaders.h"

#include <dlfcn.h>

#include <utility>

#include "tools/import/ReaderPlugin.h"

using varnex::import::detail::ReadOutcome;

namespace {

// An empty reason means that the plugin did load but its table has a null pointer for the format,
// since table() leaves the error empty then.
ReadOutcome failure(std::string reason) {
  ReadOutcome r;
  r.error = reason.empty() ? std::string("the reader plugin lacks this format") : std::move(reason);
  return r;
}

}  // namespace

PluginReaders::PluginReaders(std::string folder) : folder_(std::move(folder)) {}

const ReaderPluginTable* PluginReaders::table(Plugin& plugin, const char* name,
                                              std::string& error) {
  std::lock_guard lock(mutex_);
  // Set before the attempt, so a failed load is not repeated: later calls get the stored error.
  if (!plugin.tried) {
    plugin.tried = true;
    const std::string path = folder_ + "/" + name;
    // Never closed: the readers keep state of their own (Open CASCADE's) until the program ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // Fetched once and kept, because dlerror() clears its message when read.
      const char* why = ::dlerror();
      plugin.error = std::string("cannot load the reader ") + name + ": " +
                     (why != nullptr ? why : "unknown error");
    } else {
      using Entry = const ReaderPluginTable* (*)();
      const auto entry = reinterpret_cast<Entry>(::dlsym(handle, VARNEX_READER_PLUGIN_ENTRY));
      const ReaderPluginTable* t = entry != nullptr ? entry() : nullptr;
      if (t == nullptr || t->version != ReaderPluginTable::kVersion) {
        plugin.error = std::string("the reader ") + name + " is not of this build of varnex";
      } else {
        plugin.table = t;
      }
    }
  }
  error = plugin.error;
  return plugin.table;
}

ReadOutcome PluginReaders::readStep(const std::string& path, const ImportOptions& options) {
  std::string error;
  const ReaderPluginTable* t = table(occt_, kOcctPlugin, error);
  if (t == nullptr || t->readStep == nullptr) return failure(error);
  // Runs after table() has released the mutex, so a long read does not block other callers.
  return t->readStep(path, options);
}

ReadOutcome PluginReaders::readIges(const std::string& path, const ImportOptions& options) {
  std::string error;
  const ReaderPluginTable* t = table(occt_, kOcctPlugin, error);
  if (t == nullptr || t->readIges == nullptr) return failure(error);
  return t->readIges(path, options);
}

ReadOutcome PluginReaders::readAssimp(const std::string& path, int fd) {
  std::string error;
  const ReaderPluginTable* t = table(assimp_, kAssimpPlugin, error);
  if (t == nullptr || t->readAssimp == nullptr) return failure(error);
  return t->readAssimp(path, fd);
}

// Never triggers a load: false before the first use, after a failed load and for an unknown name.
bool PluginReaders::loaded(const std::string& plugin) const {
  std::lock_guard lock(mutex_);
  if (plugin == kOcctPlugin) return occt_.table != nullptr;
  if (plugin == kAssimpPlugin) return assimp_.table != nullptr;
  return false;
}
