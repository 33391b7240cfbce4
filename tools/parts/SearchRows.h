#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/parts/IndexStore.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/VectorFile.h"

namespace varnex::cli {

// The rows a search runs over and what their load found.
struct LoadedRows {
  std::optional<SearchEngine> engine;
  std::vector<IndexVectors::Problem> problems;  // as IndexVectors has them
  std::size_t skipped = 0;
  std::size_t withoutSizes = 0;
  bool fromFile = false;  // mapped from the vector file rather than read from the index
};

// Gives a search what it reads of an index: from the index's vector file when that was made
// from the index's present state, otherwise from the index itself, writing the file again for
// the next search; an index on a database server is always read from the server. One thread uses
// an object at a time.
class SearchRows {
 public:
  // Reads index's vector stamp; its vector file (beside indexPath) is read when first needed,
  // its checksums verified on up to threads threads.
  SearchRows(IndexStore& index, std::string indexPath, unsigned threads);

  IndexStore& index() const { return index_; }
  // The index's vector stamp when opened; empty when it keeps none.
  const std::string& stamp() const { return stamp_; }
  // The stored parts' specifications, as IndexStore::specifications gives them.
  bool specifications(std::vector<SpecificationCount>& out, std::string& error);
  // The rows of dimension values. A file that cannot be written (read-only storage) leaves the
  // rows read from the index, with a note. False, with a reason in error, when the index's
  // vectors cannot be read.
  bool load(std::size_t dimension, LoadedRows& out, std::string& error);
  // What happened to the vector file, for a verbose run: why it was not used, written or not
  // written.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  // Gives up the file for the reason, with a note.
  void refuse(const std::string& reason);

  IndexStore& index_;
  std::string filePath_;
  std::string indexPath_;
  std::string stamp_;
  unsigned threads_ = 1;
  bool fileRefused_ = false;  // missing, stale or failing its checks: the index is read
  std::shared_ptr<const VectorFile> file_;
  std::optional<std::vector<SpecificationCount>> specifications_;
  std::vector<std::string> notes_;
};

}  // namespace varnex::cli
