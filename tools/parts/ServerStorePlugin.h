#pragma once

#include <memory>
#include <string>

#include "tools/parts/IndexStore.h"

// What the PostgreSQL store plugin (a shared module beside the tool) gives, so that only a run
// that opens a database server loads libpq and what it pulls in (Kerberos, LDAP, TLS). Plugin and
// caller come from one build; the version catches a stale module.
struct ServerStorePluginTable {
  static constexpr int kVersion = 1;
  int version = kVersion;
  // PostgresIndex::open: connection is a libpq URI or keyword/value string, shown names it in
  // messages (its password masked).
  std::unique_ptr<varnex::cli::IndexStore> (*open)(const std::string& connection,
                                                   const std::string& shown, bool writable,
                                                   std::string& error) = nullptr;
};

// The entry point the plugin exports, looked up by this name.
#define VARNEX_SERVER_STORE_PLUGIN_ENTRY "varnex_server_store_plugin"
extern "C" const ServerStorePluginTable* varnex_server_store_plugin();

namespace varnex::cli {

// Loads the store plugin on first need and opens a server index through it.
class ServerStorePlugin {
 public:
  // The plugin's file name.
  static constexpr const char* kFileName = "varnex-postgres-store.so";
  // The environment variable that names the plugin file instead (tests, build trees).
  static constexpr const char* kOverrideVariable = "VARNEX_POSTGRES_STORE";

  // Opens the PostgreSQL index at connection (shown in messages) through the plugin: the
  // override when set, else kFileName beside the code (the tool or libvarnex_parts) or in its
  // ../libexec/varnex. Null, with a reason in error, when the plugin cannot be found or loaded or
  // the store cannot be opened.
  static std::unique_ptr<IndexStore> open(const std::string& connection, const std::string& shown,
                                          bool writable, std::string& error);
};

}  // namespace varnex::cli
