#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/parts/SignatureIndex.h"

namespace varnex::cli {

// The search rows of an index as one flat file next to it, memory-mapped so that a search reads
// them in place: each row's signature at a 64-byte aligned offset (rows padded with zeros to a
// multiple of 16 values), then the ids, preconditions and size logarithms as contiguous arrays,
// the load's problems and the parts' specifications (so that a search need not count them in
// the index). The file names the generation stamp of the index it was made from
// and is used only while the index still has that stamp; it is never trusted otherwise either:
// its header, its length and a checksum of every block are verified before a row is read.
class VectorFile {
 public:
  ~VectorFile();
  VectorFile(const VectorFile&) = delete;
  VectorFile& operator=(const VectorFile&) = delete;

  // The file next to the index at indexPath.
  static std::string pathFor(const std::string& indexPath);
  // Writes vectors, their size logarithms (SizeDistance::logSize of each row's first
  // SizeDistance::kValues preconditions) and the parts' specifications, all read from the index
  // at generation stamp, to path, atomically: a reader sees the old file or the whole new one.
  // mode is the new file's permission bits. False, with a reason in error, when it cannot be
  // written.
  static bool write(const std::string& path, const IndexVectors& vectors,
                    const std::vector<double>& sizeLogs,
                    const std::vector<SpecificationCount>& specifications, const std::string& stamp,
                    unsigned mode, std::string& error);
  // Fills out with the signatures of rows first .. first + count - 1, dimension values each.
  using RowFill = std::function<void(std::size_t first, std::size_t count, float* out)>;
  // write, with the signatures given by fill, a batch at a time in row order, instead of held in
  // vectors (whose values stay empty): rows larger than memory are written as they are made.
  static bool write(const std::string& path, const IndexVectors& vectors, const RowFill& fill,
                    const std::vector<double>& sizeLogs,
                    const std::vector<SpecificationCount>& specifications, const std::string& stamp,
                    unsigned mode, std::string& error);
  // Maps the file at path when it was made at generation stamp and passes every check (verified
  // on up to threads threads); null, with the reason in reason, otherwise (missing, stale,
  // truncated, damaged or crafted).
  static std::shared_ptr<const VectorFile> map(const std::string& path, const std::string& stamp,
                                               unsigned threads, std::string& reason);

  // The parts' specifications stored in the file at path, read and checked without mapping
  // its rows; false, with the reason in reason, when the file fails map's checks of its header,
  // length and stamp or the blocks holding them fail theirs.
  static bool specificationsOf(const std::string& path, const std::string& stamp,
                               std::vector<SpecificationCount>& out, std::string& reason);

  std::size_t rows() const { return rows_; }
  std::size_t dimension() const { return dimension_; }
  // Floats from one row's signature to the next.
  std::size_t stride() const { return stride_; }
  std::size_t preconditionDimension() const { return preconditionDimension_; }
  const float* values() const { return values_; }
  const std::int64_t* ids() const { return ids_; }
  const float* preconditions() const { return preconditions_; }
  const double* sizeLogs() const { return sizeLogs_; }
  // The problems, skipped and withoutSizes of the load the file was made from.
  const std::vector<IndexVectors::Problem>& problems() const { return problems_; }
  std::size_t skipped() const { return skipped_; }
  std::size_t withoutSizes() const { return withoutSizes_; }
  // The parts' specifications as SignatureIndex::specifications gave them.
  const std::vector<SpecificationCount>& specifications() const { return specifications_; }

 private:
  VectorFile() = default;

  void* map_ = nullptr;
  std::size_t mapBytes_ = 0;
  std::size_t rows_ = 0;
  std::size_t dimension_ = 0;
  std::size_t stride_ = 0;
  std::size_t preconditionDimension_ = 0;
  const float* values_ = nullptr;
  const std::int64_t* ids_ = nullptr;
  const float* preconditions_ = nullptr;
  const double* sizeLogs_ = nullptr;
  std::vector<IndexVectors::Problem> problems_;
  std::size_t skipped_ = 0;
  std::size_t withoutSizes_ = 0;
  std::vector<SpecificationCount> specifications_;
};

}  // namespace varnex::cli
