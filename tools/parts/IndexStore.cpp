/*
 * Decides from the text of a location which kind of store holds an index, and opens it. A
 * connection URI or an "env:" name goes to the server store plugin, anything else to the SQLite
 * index as a file path. The questions asked before opening use the same prefix tests, so they
 * agree with open on what a location is.
 */
#include "tools/parts/IndexStore.h"

#include <cstdlib>
#include <filesystem>

#include "tools/parts/ServerStorePlugin.h"
#include "tools/parts/SignatureIndex.h"
#include "tools/parts/detail/ConnectionText.h"

namespace varnex::cli {
namespace {

constexpr const char* kEnvironmentPrefix = "env:";

}  // namespace

bool IndexStore::isServer(const std::string& location) {
  return detail::isConnectionUri(location) || location.starts_with(kEnvironmentPrefix);
}

bool IndexStore::mayExist(const std::string& location) {
  // With an error code exists does not throw; a path that cannot be examined counts as absent.
  std::error_code ec;
  return isServer(location) || std::filesystem::exists(location, ec);
}

std::string IndexStore::shown(const std::string& location) {
  return detail::isConnectionUri(location) ? detail::maskedConnection(location) : location;
}

std::unique_ptr<IndexStore> IndexStore::open(const std::string& location, bool writable,
                                             std::string& error) {
  if (location.starts_with(kEnvironmentPrefix)) {
    // The connection stays out of the command line (and so out of process listings).
    const std::string name = location.substr(std::char_traits<char>::length(kEnvironmentPrefix));
    // An empty name skips getenv, so "env:" alone gets the same error as an unset or empty
    // variable.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') {
      error = "the environment variable " + (name.empty() ? std::string("(none named)") : name) +
              " holds no PostgreSQL connection (postgresql://... or host=... dbname=...)";
      return nullptr;
    }
    // A URI or libpq's keyword/value form; messages name the variable, never its value.
    return ServerStorePlugin::open(value, location, writable, error);
  }
  if (detail::isConnectionUri(location)) {
    return ServerStorePlugin::open(location, detail::maskedConnection(location), writable, error);
  }
  return SignatureIndex::open(location, writable, error);
}

}  // namespace varnex::cli
