#pragma once

#include <string>

#include "tools/import/PartImporter.h"
#include "tools/import/detail/MeshData.h"

// What a reader plugin (a shared module beside the import worker) gives: its readers, null where
// it has none. Plugin and worker come from one build; the version catches a stale module.
struct ReaderPluginTable {
  static constexpr int kVersion = 1;
  int version = kVersion;
  varnex::import::detail::ReadOutcome (*readStep)(const std::string& path,
                                                  const ImportOptions& options) = nullptr;
  varnex::import::detail::ReadOutcome (*readIges)(const std::string& path,
                                                  const ImportOptions& options) = nullptr;
  varnex::import::detail::ReadOutcome (*readAssimp)(const std::string& path, int fd) = nullptr;
};

// The entry point every reader plugin exports, looked up by this name.
#define VARNEX_READER_PLUGIN_ENTRY "varnex_reader_plugin"
extern "C" const ReaderPluginTable* varnex_reader_plugin();
