// The STEP and IGES readers as a plugin, so that the import worker loads Open CASCADE only for a
// file that needs it.
#include "tools/import/OcctImporter.h"
#include "tools/import/ReaderPlugin.h"

extern "C" __attribute__((visibility("default"))) const ReaderPluginTable* varnex_reader_plugin() {
  static const ReaderPluginTable table = [] {
    ReaderPluginTable t;
    t.readStep = &OcctImporter::readStep;
    t.readIges = &OcctImporter::readIges;
    return t;
  }();
  return &table;
}
