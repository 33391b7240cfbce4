#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/parts/SignatureIndex.h"
#include "tools/parts/VectorFile.h"

namespace varnex::cli {

// One nearest part: its id, its distance to the query (SizeDistance: shape L1 plus the size
// term, or the shape L1 alone), that shape L1, its size ratio to the query and whether the
// query's mirror signature gave the shape distance.
struct SearchHit {
  std::int64_t id = 0;
  float distance = 0;
  bool mirror = false;
  float shape = 0;
  float sizeRatio = 1;
};

// What to look for.
struct SearchQuery {
  std::span<const float> signature;  // as long as the engine's rows
  std::span<const float> mirror;     // empty, or as long as signature: also matched, nearer wins
  std::size_t k = 10;
  // The query's precondition values, for the size term and the size ratio of each hit.
  std::span<const float> preconditions;
  // Ranks by the shape L1 alone (the size ratio is still given).
  bool shapeOnly = false;
  // Size filter: when set, a part is a candidate only if, for every i below sizes.size(),
  // max(q, p) / min(q, p) <= *maxSizeRatio for q = sizes[i] and p the part's precondition value
  // at sizeIndices[i]; a part without that value, or with one not above 0, is no candidate.
  std::optional<double> maxSizeRatio;
  std::span<const float> sizes;
  std::span<const std::size_t> sizeIndices;
  unsigned threads = 1;
  // Answers from the approximate index attached to the engine, when there is one.
  bool approximate = false;
};

class AnnIndex;

// Exact nearest-neighbour search over a contiguous array of signatures (in memory or mapped from
// a vector file), by the shape L1 plus the size term of SizeDistance (or the L1 alone). The
// result does not depend on the thread count nor on where the rows are: hits are ordered by
// distance, then by id.
class SearchEngine {
 public:
  explicit SearchEngine(IndexVectors vectors);
  // Searches the rows of file, kept mapped while the engine lives.
  explicit SearchEngine(std::shared_ptr<const VectorFile> file);
  SearchEngine(SearchEngine&&) = default;
  SearchEngine& operator=(SearchEngine&&) = default;

  // Lets queries that ask for it be answered from ann (made over these rows).
  void attach(std::shared_ptr<const AnnIndex> ann) { ann_ = std::move(ann); }
  bool hasApproximate() const { return ann_ != nullptr; }

  std::size_t size() const { return rows_; }
  std::size_t dimension() const { return dimension_; }
  // The rows as loaded from the index (empty when they come from a file).
  const IndexVectors& vectors() const { return vectors_; }
  // SizeDistance::logSize of each row's first SizeDistance::kValues precondition values.
  const std::vector<double>& sizeLogs() const { return sizeLogs_; }
  // The k nearest parts (fewer when fewer are candidates), nearest first; with
  // query.approximate and an attached approximate index, those among its candidates. An empty
  // result when the query's length is not the dimension or the mirror's length is neither 0 nor it.
  std::vector<SearchHit> search(const SearchQuery& query) const;

  // Sum of |a[i] - b[i]| over n values, summed in a fixed order (so bit-identical from run to
  // run). Once a partial sum exceeds bound the rest is skipped and that partial sum (> bound)
  // is given instead.
  static float l1(const float* a, const float* b, std::size_t n, float bound);

  // Row r's signature (dimension() values), id and SizeDistance::logSize forms of its first
  // SizeDistance::kValues preconditions; r below size().
  const float* rowValues(std::size_t r) const { return values_ + r * stride_; }
  std::int64_t rowId(std::size_t r) const { return ids_[r]; }
  const double* rowSizeLogs(std::size_t r) const;
  // search, but over the given rows only (each below size(); repeats count once): the exact
  // ranking of an approximate index's candidates.
  std::vector<SearchHit> searchAmong(const SearchQuery& query, std::vector<std::size_t> rows) const;

 private:
  IndexVectors vectors_;
  std::shared_ptr<const VectorFile> file_;
  std::shared_ptr<const AnnIndex> ann_;
  // SizeDistance::logSize of each row's first kValues precondition values, taken once.
  std::vector<double> sizeLogs_;
  // The rows searched, in vectors_ and sizeLogs_ or in file_.
  std::size_t rows_ = 0;
  std::size_t dimension_ = 0;
  std::size_t stride_ = 0;
  std::size_t preconditionDimension_ = 0;
  const float* values_ = nullptr;
  const std::int64_t* ids_ = nullptr;
  const float* preconditions_ = nullptr;
  const double* logs_ = nullptr;
  bool admitted(std::size_t row, const SearchQuery& query) const;
  // The best hits among rows begin..end, or among rowList[begin..end) when rowList is given.
  std::vector<SearchHit> searchRows(std::size_t begin, std::size_t end, const SearchQuery& query,
                                    const std::size_t* rowList = nullptr) const;
};

}  // namespace varnex::cli
