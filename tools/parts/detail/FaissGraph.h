#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/parts/detail/AnnGraph.h"

namespace faiss {
struct Index;
}

namespace varnex::cli::detail {

// AnnIndex's graph and file on FAISS: an HNSW graph under the L1 metric over each row's
// signature followed by its size logarithms weighted as the size term weighs them, in a file
// with the index's vector stamp, the rows' ids and block checksums. Linked into the plugin
// varnex-ann.so (and the file reader's fuzzer), so that FAISS and its BLAS load only for --ann.
class FaissGraph final : public AnnGraph {
 public:
  ~FaissGraph() override;

  // AnnIndex::build.
  static bool build(const SearchEngine& engine, const std::string& stamp, const std::string& path,
                    unsigned threads, std::string& error);
  // AnnIndex::open.
  static std::unique_ptr<AnnGraph> open(const std::string& path, const std::string& stamp,
                                        const SearchEngine& engine, std::string& reason);
  // The graph's candidates (its search keeping breadth), ranked exactly; probes is not used.
  std::vector<SearchHit> search(const SearchEngine& engine, const SearchQuery& query,
                                std::size_t breadth, std::size_t probes) const override;

 private:
  FaissGraph() = default;
  std::unique_ptr<faiss::Index> index_;
};

}  // namespace varnex::cli::detail
