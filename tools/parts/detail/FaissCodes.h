#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/parts/detail/AnnGraph.h"

namespace faiss {
struct IndexIVFPQ;
}

namespace varnex::cli::detail {

// AnnIndex's compact form on FAISS, for indexes whose rows do not fit in memory twice: an
// inverted file of product-quantized codes (a few bytes per row instead of a float copy) over
// the same embedding as FaissGraph, searched under L2 (FAISS has no L1 for codes), whose
// candidates are ranked again by the exact distance reading the rows where the engine keeps
// them (the mapped vector file). The file is written in our own layout (the index's vector
// stamp, the rows' ids, centroids, lists and block checksums), every count and row number
// checked before FAISS is handed any of it.
class FaissCodes final : public AnnGraph {
 public:
  ~FaissCodes() override;

  // AnnIndex::build in this form; the rows are read from engine in batches.
  static bool build(const SearchEngine& engine, const std::string& stamp, const std::string& path,
                    unsigned threads, std::string& error);
  // AnnIndex::open of a file in this form.
  static std::unique_ptr<AnnGraph> open(const std::string& path, const std::string& stamp,
                                        const SearchEngine& engine, std::string& reason);
  // The breadth nearest codes among the probes nearest lists (0: kProbes), ranked exactly.
  std::vector<SearchHit> search(const SearchEngine& engine, const SearchQuery& query,
                                std::size_t breadth, std::size_t probes) const override;

  // Lists searched by default (measured, docs/search-scale.md).
  static constexpr std::size_t kProbes = 32;

 private:
  FaissCodes() = default;
  std::unique_ptr<faiss::IndexIVFPQ> index_;
};

}  // namespace varnex::cli::detail
