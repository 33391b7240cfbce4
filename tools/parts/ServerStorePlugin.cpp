/*
 * Opens a PostgreSQL index through a module loaded at run time: it looks up the entry point,
 * checks the table it returns and forwards the call.
 */
#include "tools/parts/ServerStorePlugin.h"

#include "tools/parts/detail/PluginModule.h"

namespace varnex::cli {

std::unique_ptr<IndexStore> ServerStorePlugin::open(const std::string& connection,
                                                    const std::string& shown, bool writable,
                                                    std::string& error) {
  constexpr const char* kWhat = "the PostgreSQL store";
  std::string why;
  using Entry = const ServerStorePluginTable* (*)();
  // The lookup goes by name alone, so the cast must match the entry point's declared signature.
  const auto entry = reinterpret_cast<Entry>(detail::PluginModule::entry(
      kFileName, kOverrideVariable, VARNEX_SERVER_STORE_PLUGIN_ENTRY, kWhat, why));
  if (entry == nullptr) {
    error = "cannot open a PostgreSQL index: " + why;
    return nullptr;
  }
  const ServerStorePluginTable* table = entry();
  // The version is tested before open is used, as another version's table may be laid out
  // differently.
  if (table == nullptr || table->version != ServerStorePluginTable::kVersion ||
      table->open == nullptr) {
    error = std::string("cannot open a PostgreSQL index: the plugin is not ") + kWhat +
            " of this build of varnex";
    return nullptr;
  }
  return table->open(connection, shown, writable, error);
}

}  // namespace varnex::cli
