/*
 * Chooses where a search gets its rows, the vector file or the index, and leaves a file behind for
 * the next run. The constructor reads the stamp and may rule the file out at once; load and
 * specifications otherwise try the file first and fall back to the index. A refusal holds for the
 * life of the object, and notes_ collects the reasons.
 */
#include "tools/parts/SearchRows.h"

#include <sys/stat.h>

namespace varnex::cli {

// filePath_ is declared before indexPath_, so pathFor sees the path before it is moved away.
// Reordering the members would break this.
SearchRows::SearchRows(IndexStore& index, std::string indexPath, unsigned threads)
    : index_(index),
      filePath_(VectorFile::pathFor(indexPath)),
      indexPath_(std::move(indexPath)),
      threads_(threads) {
  // The stamp is read before anything else: a write after it leaves a file stamped older than
  // its rows, which the next search makes again, never one stamped newer.
  std::string error;
  // stamp_ stays empty on this path, which also keeps load from writing a file.
  if (!index_.keepsSideFiles()) {
    // A database server's rows are read from it: no file beside it is shared by its clients.
    fileRefused_ = true;
    notes_.push_back("rows read from the database server (no vector file beside it)");
    return;
  }
  if (!index_.vectorStamp(stamp_, error)) stamp_.clear();
  if (stamp_.empty()) {
    fileRefused_ = true;
    notes_.push_back(
        "the index keeps no stamp of its vectors (last written by an older "
        "varnex): read from the index");
  }
}

bool SearchRows::specifications(std::vector<SpecificationCount>& out, std::string& error) {
  if (file_) {
    out = file_->specifications();
    return true;
  }
  // A file that fails here is no error for the caller: it is refused and the index is asked below.
  // Only a failed index read returns false.
  if (!specifications_ && !fileRefused_) {
    std::vector<SpecificationCount> stored;
    std::string reason;
    if (VectorFile::specificationsOf(filePath_, stamp_, stored, reason)) {
      specifications_ = std::move(stored);
    } else {
      refuse(reason);
    }
  }
  if (!specifications_) {
    std::vector<SpecificationCount> read;
    if (!index_.specifications(read, error)) return false;
    specifications_ = std::move(read);
  }
  out = *specifications_;
  return true;
}

void SearchRows::refuse(const std::string& reason) {
  fileRefused_ = true;
  // A list taken from the refused file must not accompany rows read from the index, so the next
  // call reads it afresh.
  specifications_.reset();
  notes_.push_back(filePath_ + ": " + reason + "; read from the index");
}

bool SearchRows::load(std::size_t dimension, LoadedRows& out, std::string& error) {
  out = LoadedRows{};
  if (!file_ && !fileRefused_) {
    std::string reason;
    // Tried once: a success is kept in file_ for later calls, a failure sets fileRefused_.
    file_ = VectorFile::map(filePath_, stamp_, threads_, reason);
    if (!file_) refuse(reason);
  }
  if (file_ && file_->dimension() == dimension) {
    notes_.push_back(filePath_ + ": " + std::to_string(file_->rows()) + " rows mapped");
    out.problems = file_->problems();
    out.skipped = file_->skipped();
    out.withoutSizes = file_->withoutSizes();
    out.fromFile = true;
    out.engine.emplace(file_);
    return true;
  }
  if (file_) {
    notes_.push_back(filePath_ + ": rows of another length; read from the index");
  }
  std::vector<SpecificationCount> specifications;
  if (!this->specifications(specifications, error)) return false;
  IndexVectors vectors;
  if (!index_.loadVectors(dimension, vectors, error)) return false;
  // Copied out before the vectors move into the engine; the file is then written from the engine's
  // own rows.
  out.problems = vectors.problems;
  out.skipped = vectors.skipped;
  out.withoutSizes = vectors.withoutSizes;
  out.engine.emplace(std::move(vectors));
  // Without a stamp no later run could tell whether the file is current, so none is written.
  if (stamp_.empty()) return true;
  struct stat st {};
  // The index's own mode is passed on for the new file, or 0644 when stat fails.
  const unsigned mode = stat(indexPath_.c_str(), &st) == 0 ? st.st_mode : 0644;
  std::string writeError;
  if (VectorFile::write(filePath_, out.engine->vectors(), out.engine->sizeLogs(), specifications,
                        stamp_, mode, writeError)) {
    notes_.push_back(filePath_ + ": written for the next search");
  } else {
    notes_.push_back(writeError + "; the next search reads the index again");
  }
  return true;
}

}  // namespace varnex::cli
