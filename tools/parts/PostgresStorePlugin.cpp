// The PostgreSQL index store as a plugin, so that libpq loads only for a run that opens a server.
#include "tools/parts/PostgresIndex.h"
#include "tools/parts/ServerStorePlugin.h"

namespace {

std::unique_ptr<varnex::cli::IndexStore> openServer(const std::string& connection,
                                                    const std::string& shown, bool writable,
                                                    std::string& error) {
  return varnex::cli::PostgresIndex::open(connection, shown, writable, error);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const ServerStorePluginTable*
varnex_server_store_plugin() {
  static const ServerStorePluginTable table = [] {
    ServerStorePluginTable t;
    t.open = &openServer;
    return t;
  }();
  return &table;
}
