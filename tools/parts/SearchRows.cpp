#include "tools/parts/SearchRows.h"

#include <sys/stat.h>

#include "tools/parts/VectorFile.h"

namespace varnex::cli {

bool SearchRows::load(SignatureIndex& index, const std::string& indexPath, std::size_t dimension,
                      unsigned threads, LoadedRows& out, std::string& error) {
  out = LoadedRows{};
  const std::string filePath = VectorFile::pathFor(indexPath);
  // The stamp is read before the vectors: a write between the two leaves a file stamped older
  // than its rows, which the next search makes again, never one stamped newer.
  std::string stamp;
  if (!index.vectorStamp(stamp, error)) return false;
  if (stamp.empty()) {
    out.notes.push_back(
        "the index keeps no stamp of its vectors (written by an older varnex): "
        "read from the index");
  } else {
    std::string reason;
    if (auto file = VectorFile::map(filePath, dimension, stamp, threads, reason)) {
      out.problems = file->problems();
      out.skipped = file->skipped();
      out.withoutSizes = file->withoutSizes();
      out.fromFile = true;
      out.engine.emplace(std::move(file));
      return true;
    }
    out.notes.push_back(filePath + ": " + reason + "; read from the index");
  }
  IndexVectors vectors;
  if (!index.loadVectors(dimension, vectors, error)) return false;
  out.problems = vectors.problems;
  out.skipped = vectors.skipped;
  out.withoutSizes = vectors.withoutSizes;
  out.engine.emplace(std::move(vectors));
  if (stamp.empty()) return true;
  struct stat st {};
  const unsigned mode = stat(indexPath.c_str(), &st) == 0 ? st.st_mode : 0644;
  std::string writeError;
  if (VectorFile::write(filePath, out.engine->vectors(), out.engine->sizeLogs(), stamp, mode,
                        writeError)) {
    out.notes.push_back(filePath + ": written for the next search");
  } else {
    out.notes.push_back(writeError + "; the next search reads the index again");
  }
  return true;
}

}  // namespace varnex::cli
