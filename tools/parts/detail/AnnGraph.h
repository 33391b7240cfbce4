#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/parts/SearchEngine.h"

namespace varnex::cli::detail {

// An approximate index opened from its file (by the FAISS plugin): what AnnIndex::search asks.
class AnnGraph {
 public:
  virtual ~AnnGraph() = default;
  // The query's hits among the index's candidates, ranked exactly by engine (AnnIndex::search).
  virtual std::vector<SearchHit> search(const SearchEngine& engine, const SearchQuery& query,
                                        std::size_t breadth, std::size_t probes) const = 0;
};

// The forms of the approximate index's file: chosen by the number of rows, or one of them.
enum class AnnForm { automatic = 0, graph = 1, codes = 2 };

// What the approximate-index plugin gives (AnnIndex's build and open, on FAISS). Plugin and
// caller come from one build; the version catches a stale module.
struct AnnPluginTable {
  static constexpr int kVersion = 2;
  int version = kVersion;
  bool (*build)(const SearchEngine& engine, const std::string& stamp, const std::string& path,
                unsigned threads, AnnForm form, std::string& error) = nullptr;
  std::unique_ptr<AnnGraph> (*open)(const std::string& path, const std::string& stamp,
                                    const SearchEngine& engine, std::string& reason) = nullptr;
};

}  // namespace varnex::cli::detail

// The entry point the plugin exports, looked up by this name.
#define VARNEX_ANN_PLUGIN_ENTRY "varnex_ann_plugin"
extern "C" const varnex::cli::detail::AnnPluginTable* varnex_ann_plugin();
