// The assimp reader as a plugin, so that the import worker loads assimp only for a file that
// needs it.
#include "tools/import/AssimpImporter.h"
#include "tools/import/ReaderPlugin.h"

extern "C" __attribute__((visibility("default"))) const ReaderPluginTable* varnex_reader_plugin() {
  static const ReaderPluginTable table = [] {
    ReaderPluginTable t;
    t.readAssimp = &AssimpImporter::read;
    return t;
  }();
  return &table;
}
