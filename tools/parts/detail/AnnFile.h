#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/parts/detail/AnnGraph.h"

namespace varnex::cli::detail {

// The approximate index's file in either of its forms: FaissGraph (an HNSW graph holding a float
// copy of every row: the best answers for its size, but twice the rows in memory and a build
// that grows faster than the rows) or FaissCodes (compact codes; the rows stay in the vector
// file). Built in the form asked, or by the number of rows; opened in the form its file is in.
class AnnFile {
 public:
  // From this many rows on, the automatic form is the codes (measured, docs/search-scale.md).
  static constexpr std::size_t kCodesFrom = 1000000;

  // AnnIndex::build: in form, or for automatic by the number of engine's rows.
  static bool build(const SearchEngine& engine, const std::string& stamp, const std::string& path,
                    unsigned threads, AnnForm form, std::string& error);
  // The checksum of engine's row ids in row order, which either form's file keeps so that it is
  // never read against other rows.
  static std::uint64_t idsChecksum(const SearchEngine& engine);
  // AnnIndex::open: the form the file at path says it is in, with that form's checks.
  static std::unique_ptr<AnnGraph> open(const std::string& path, const std::string& stamp,
                                        const SearchEngine& engine, std::string& reason);
};

}  // namespace varnex::cli::detail
