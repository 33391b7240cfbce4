#pragma once

#include <mutex>
#include <string>

#include "tools/import/ExternalReaders.h"

struct ReaderPluginTable;

// The external readers as plugins in a folder (varnex-occt-readers.so, varnex-assimp-readers.so),
// each loaded on the first file that needs it and kept until the program ends, so that a program
// reading only formats of our own never loads Open CASCADE or assimp. Thread-safe.
class PluginReaders final : public ExternalReaders {
 public:
  static constexpr const char* kOcctPlugin = "varnex-occt-readers.so";
  static constexpr const char* kAssimpPlugin = "varnex-assimp-readers.so";

  // Readers from the plugins in folder; nothing is loaded yet.
  explicit PluginReaders(std::string folder);
  PluginReaders(const PluginReaders&) = delete;
  PluginReaders& operator=(const PluginReaders&) = delete;

  // As OcctImporter::readStep; an outcome with the error when the plugin cannot be loaded.
  varnex::import::detail::ReadOutcome readStep(const std::string& path,
                                               const ImportOptions& options) override;
  // As OcctImporter::readIges; an outcome with the error when the plugin cannot be loaded.
  varnex::import::detail::ReadOutcome readIges(const std::string& path,
                                               const ImportOptions& options) override;
  // As AssimpImporter::read; an outcome with the error when the plugin cannot be loaded.
  varnex::import::detail::ReadOutcome readAssimp(const std::string& path, int fd) override;

  // True once the plugin named so has been loaded (for tests and measurements).
  bool loaded(const std::string& plugin) const;

 private:
  struct Plugin {
    const ReaderPluginTable* table = nullptr;
    std::string error;  // why it could not be loaded, once tried
    bool tried = false;
  };

  // The plugin's table, loading it on first use; null with error set when it cannot be loaded.
  const ReaderPluginTable* table(Plugin& plugin, const char* name, std::string& error);

  std::string folder_;
  mutable std::mutex mutex_;
  Plugin occt_;
  Plugin assimp_;
};
