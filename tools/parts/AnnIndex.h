#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/parts/SearchEngine.h"
#include "tools/parts/SignatureIndex.h"
#include "tools/parts/detail/AnnGraph.h"

namespace varnex::cli {

// An approximate nearest-neighbour index of the search rows over each row's signature followed
// by its size logarithms weighted as the size term weighs them: a FAISS HNSW graph under the L1
// metric (the search's distance, up to the size term's cap and its missing values) or, for large
// indexes, an inverted file of compact codes under L2 (detail::AnnFile). Its candidates are
// ranked again by the exact distance. Kept in a file beside
// the index with the index's vector stamp and the rows' ids, and used only at that stamp. FAISS
// is in the plugin varnex-ann.so (beside the tool or in its ../libexec/varnex; VARNEX_ANN_PLUGIN
// names another file), loaded on first use, so that no other run loads it and its BLAS.
class AnnIndex {
 public:
  ~AnnIndex();
  AnnIndex(const AnnIndex&) = delete;
  AnnIndex& operator=(const AnnIndex&) = delete;

  // Whether this build has FAISS (known without loading anything: for help texts).
  static bool built();
  // Whether this build has FAISS and its plugin loads (otherwise build and open fail, saying
  // why, as reason does).
  static bool available();
  static bool available(std::string& reason);
  // The file next to the index at indexPath.
  static std::string pathFor(const std::string& indexPath);
  // Builds the approximate index over every row of engine (read from the index at stamp) on up
  // to threads threads, in form (automatic: a graph below detail::AnnFile::kCodesFrom rows,
  // codes from there on), and writes it to path atomically; false, with a reason in error, when
  // it cannot.
  static bool build(const SearchEngine& engine, const std::string& stamp, const std::string& path,
                    unsigned threads, std::string& error,
                    detail::AnnForm form = detail::AnnForm::automatic);
  // Builds the approximate index of the index at indexPath over its parts of the most common
  // signature length (read through SearchRows, so that the vector file is made current too) and
  // writes it beside it; false, with a reason in error, when it cannot.
  static bool buildFor(const std::string& indexPath, unsigned threads, std::string& error);
  // Opens the file at path when it was made at stamp over engine's rows (the same ids in the
  // same order) and passes its checks; null, with the reason in reason, otherwise.
  static std::unique_ptr<AnnIndex> open(const std::string& path, const std::string& stamp,
                                        const SearchEngine& engine, std::string& reason);
  // The query's hits among the index's candidates (for the signature and, with a mirror, for
  // the mirror), ranked exactly by engine: the max(breadth, 4 k) nearest the graph's search
  // finds, that search keeping as many, or the codes nearest among the probes nearest lists
  // (0: the form's default). The defaults are measured, see docs.
  static constexpr std::size_t kBreadth = 200;
  std::vector<SearchHit> search(const SearchEngine& engine, const SearchQuery& query,
                                std::size_t breadth = kBreadth, std::size_t probes = 0) const;

 private:
  AnnIndex() = default;
  std::unique_ptr<detail::AnnGraph> graph_;
};

}  // namespace varnex::cli
