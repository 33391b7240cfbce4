#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/parts/SearchEngine.h"
#include "tools/parts/SignatureIndex.h"

namespace varnex::cli {

// The rows a search runs over and what their load found.
struct LoadedRows {
  std::optional<SearchEngine> engine;
  std::vector<IndexVectors::Problem> problems;  // as IndexVectors has them
  std::size_t skipped = 0;
  std::size_t withoutSizes = 0;
  bool fromFile = false;  // mapped from the vector file rather than read from the index
  // What happened to the vector file, for a verbose run: why it was not used, written or
  // not written.
  std::vector<std::string> notes;
};

// Gives a search its rows: from the index's vector file when that was made from the index's
// present state, otherwise from the index itself, writing the file again for the next search.
class SearchRows {
 public:
  // The rows of dimension values of index (opened from indexPath), with the file checked and
  // its checksums verified on up to threads threads. A file that cannot be written (read-only
  // storage) leaves the rows read from the index, with a note. False, with a reason in error,
  // when the index's vectors cannot be read.
  static bool load(SignatureIndex& index, const std::string& indexPath, std::size_t dimension,
                   unsigned threads, LoadedRows& out, std::string& error);
};

}  // namespace varnex::cli
