// The approximate index on FAISS as a plugin, so that FAISS and its BLAS load only for --ann.
#include "tools/parts/detail/AnnFile.h"
#include "tools/parts/detail/AnnGraph.h"

extern "C" __attribute__((visibility("default"))) const varnex::cli::detail::AnnPluginTable*
varnex_ann_plugin() {
  static const varnex::cli::detail::AnnPluginTable table = [] {
    varnex::cli::detail::AnnPluginTable t;
    t.build = &varnex::cli::detail::AnnFile::build;
    t.open = &varnex::cli::detail::AnnFile::open;
    return t;
  }();
  return &table;
}
