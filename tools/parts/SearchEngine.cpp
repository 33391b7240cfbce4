/*
 * Ranks signature rows by their distance to a query and returns the best k. Both constructors
 * reduce their source to the same raw pointers and counts, so the scan need not know whether rows
 * lie in memory or in a mapped file. search splits the rows into slices and merges what searchRows
 * keeps of each; searchAmong sends a chosen row list through the same scan. The heap and the final
 * sorts share one order, so ties fall the same way however the rows are split.
 */
#include "tools/parts/SearchEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <thread>

#include "tools/parts/AnnIndex.h"
#include "tools/parts/SizeDistance.h"

namespace varnex::cli {
namespace {

// Equal distances go to the smaller id: at 0.5, id 3 ranks before id 7. This is a strict order
// only without NaN distances, which searchRows drops before they reach the heap.
bool nearer(const SearchHit& a, const SearchHit& b) {
  return a.distance < b.distance || (a.distance == b.distance && a.id < b.id);
}

}  // namespace

SearchEngine::SearchEngine(IndexVectors vectors) : vectors_(std::move(vectors)) {
  const std::size_t pd = vectors_.preconditionDimension;
  rows_ = vectors_.ids.size();
  dimension_ = vectors_.dimension;
  stride_ = dimension_;
  preconditionDimension_ = pd;
  sizeLogs_.resize(rows_ * SizeDistance::kValues);
  for (std::size_t row = 0; row < rows_; ++row) {
    for (std::size_t i = 0; i < SizeDistance::kValues; ++i) {
      // A row with fewer than kValues preconditions is padded with NAN, so that row * kValues
      // finds the logs of any row.
      sizeLogs_[row * SizeDistance::kValues + i] =
          i < pd ? SizeDistance::logSize(vectors_.preconditions[row * pd + i]) : NAN;
    }
  }
  // These point into buffers that vectors_ and sizeLogs_ own, so neither may be resized from here
  // on. Moving the engine moves the buffers along and keeps the pointers good; a member-wise copy
  // would point into its source, and declaring the moves rules copies out.
  values_ = vectors_.values.data();
  ids_ = vectors_.ids.data();
  preconditions_ = vectors_.preconditions.data();
  logs_ = sizeLogs_.data();
}

// file must not be null. The engine shares its ownership because every row pointer leads into it;
// vectors_ and sizeLogs_ stay empty.
SearchEngine::SearchEngine(std::shared_ptr<const VectorFile> file) : file_(std::move(file)) {
  rows_ = file_->rows();
  dimension_ = file_->dimension();
  // Rows are stepped by stride_ but compared over dimension_ values, so a row may take up more
  // floats than it has values.
  stride_ = file_->stride();
  preconditionDimension_ = file_->preconditionDimension();
  values_ = file_->values();
  ids_ = file_->ids();
  preconditions_ = file_->preconditions();
  logs_ = file_->sizeLogs();
}

float SearchEngine::l1(const float* a, const float* b, std::size_t n, float bound) {
  // Eight independent lanes let the compiler use vector registers without reassociating, and a
  // bound check every 64 values skips most of a far part.
  constexpr std::size_t kLanes = 8;
  constexpr std::size_t kBlock = 64;
  float lanes[kLanes] = {};
  std::size_t i = 0;
  auto total = [&] {
    float s = 0;
    for (float lane : lanes) s += lane;
    return s;
  };
  // For n = 150 this loop takes 128 values in two blocks, the next takes 16 in two steps of eight,
  // and the last 6 are added singly.
  while (i + kBlock <= n) {
    for (std::size_t end = i + kBlock; i < end; i += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) lanes[l] += std::fabs(a[i + l] - b[i + l]);
    }
    float partial = total();
    // The terms are absolute values, so the sum cannot shrink again and stopping here loses no
    // hit. A NaN sum fails this test and is carried to the end.
    if (partial > bound) return partial;
  }
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) lanes[l] += std::fabs(a[i + l] - b[i + l]);
  }
  float sum = total();
  for (; i < n; ++i) sum += std::fabs(a[i] - b[i]);
  return sum;
}

bool SearchEngine::admitted(std::size_t row, const SearchQuery& query) const {
  if (!query.maxSizeRatio) return true;
  const std::size_t pd = preconditionDimension_;
  for (std::size_t i = 0; i < query.sizes.size() && i < query.sizeIndices.size(); ++i) {
    std::size_t at = query.sizeIndices[i];
    if (at >= pd) return false;
    double p = preconditions_[row * pd + at];
    double q = query.sizes[i];
    // Written negated so that a NaN size is refused along with zero and negative ones.
    if (!(p > 0) || !(q > 0)) return false;
    // The larger size goes on top, so the limit works both ways: for q = 10 and a limit of 2, p =
    // 25 and p = 4 both give 2.5 and are refused.
    if (std::max(p, q) / std::min(p, q) > *query.maxSizeRatio) return false;
  }
  return true;
}

// Needs k above 0, since best.top() is read once the heap holds k hits, and spans of dimension_
// values, since l1 does not check lengths; both callers test this first. Hits come back farthest
// first, so the callers sort them.
std::vector<SearchHit> SearchEngine::searchRows(std::size_t begin, std::size_t end,
                                                const SearchQuery& query,
                                                const std::size_t* rowList) const {
  const std::size_t dim = dimension_;
  const bool withMirror = !query.mirror.empty();
  double querySizeLogs[SizeDistance::kValues];
  for (std::size_t i = 0; i < SizeDistance::kValues; ++i) {
    querySizeLogs[i] =
        i < query.preconditions.size() ? SizeDistance::logSize(query.preconditions[i]) : NAN;
  }
  // Max-heap on (distance, id): its top is the farthest of the best k so far.
  std::priority_queue<SearchHit, std::vector<SearchHit>, decltype(&nearer)> best(&nearer);
  for (std::size_t at = begin; at < end; ++at) {
    const std::size_t row = rowList ? rowList[at] : at;
    if (!admitted(row, query)) continue;
    const float* values = values_ + row * stride_;
    const double logRatio =
        SizeDistance::meanLogRatioOfLogs(querySizeLogs, logs_ + row * SizeDistance::kValues);
    const auto size = static_cast<float>(SizeDistance::combined(0.0, logRatio, query.shapeOnly));
    // Until k hits are held the bound is infinite and l1 runs over the whole row.
    const float bound =
        best.size() < query.k ? std::numeric_limits<float>::infinity() : best.top().distance;
    // What the shape L1 may reach and still beat the farthest best hit, widened a little so that
    // rounding never prunes a part whose sum would tie or win; beyond it the part is no hit.
    float shapeBound = bound - size;
    // With bound 0.5 and size 0.1 the shape may reach 0.4, widened to 0.400041. If size alone
    // exceeds bound the limit is negative, and l1 stops after its first full block; fabs keeps the
    // widening upward there too.
    shapeBound += std::fabs(shapeBound) * 1e-4f + 1e-6f;
    float shape = l1(query.signature.data(), values, dim, shapeBound);
    bool mirror = false;
    if (withMirror) {
      // The mirror has to beat the direct distance as well as the bound, so the smaller of the two
      // limits it. On a tie the direct match stands.
      float m = l1(query.mirror.data(), values, dim, std::min(shapeBound, shape));
      if (m < shape) {
        shape = m;
        mirror = true;
      }
    }
    // A partial sum: the part cannot be among the best. Negated, so that a NaN (a crafted row)
    // is no hit either.
    if (!(shape <= shapeBound)) continue;
    const SearchHit hit{ids_[row], shape + size, mirror, shape,
                        static_cast<float>(SizeDistance::ratio(logRatio))};
    // The widened bound lets through rows slightly too far away, so a full heap still compares the
    // finished hit exactly.
    if (best.size() < query.k) {
      best.push(hit);
    } else if (nearer(hit, best.top())) {
      best.pop();
      best.push(hit);
    }
  }
  std::vector<SearchHit> out;
  out.reserve(best.size());
  while (!best.empty()) {
    out.push_back(best.top());
    best.pop();
  }
  return out;
}

const double* SearchEngine::rowSizeLogs(std::size_t r) const {
  return logs_ + r * SizeDistance::kValues;
}

std::vector<SearchHit> SearchEngine::searchAmong(const SearchQuery& query,
                                                 std::vector<std::size_t> rows) const {
  if (query.k == 0 || query.signature.size() != dimension_ ||
      (!query.mirror.empty() && query.mirror.size() != dimension_)) {
    return {};
  }
  // Sorting brings repeats together and puts rows out of range last, where they are popped: with
  // 10 rows, {12, 3, 3, 7} becomes {3, 7}. A repeat left in could take two of the k places.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  while (!rows.empty() && rows.back() >= rows_) rows.pop_back();
  std::vector<SearchHit> hits = searchRows(0, rows.size(), query, rows.data());
  std::sort(hits.begin(), hits.end(), nearer);
  return hits;
}

std::vector<SearchHit> SearchEngine::search(const SearchQuery& query) const {
  // searchAmong does not look at query.approximate, so ranking candidates through it cannot lead
  // back here.
  if (query.approximate && ann_) return ann_->search(*this, query);
  const std::size_t dim = dimension_;
  if (query.k == 0 || query.signature.size() != dim ||
      (!query.mirror.empty() && query.mirror.size() != dim)) {
    return {};
  }
  const std::size_t rows = size();
  // Threads pay off only over many rows; each gets a contiguous slice and its own best k.
  std::size_t threads =
      std::clamp<std::size_t>(query.threads, 1, std::max<std::size_t>(1, rows / 4096));
  // One slot per slice, sized before any thread starts, lets the workers store results without a
  // lock.
  std::vector<std::vector<SearchHit>> partial(threads);
  if (threads == 1) {
    partial[0] = searchRows(0, rows, query);
  } else {
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
      // 13000 rows allow at most 3 threads, with slices 0..4333, 4333..8666 and 8666..13000: no
      // gap and no overlap. t is captured by value because the loop goes on changing it.
      workers.emplace_back(
          [&, t] { partial[t] = searchRows(rows * t / threads, rows * (t + 1) / threads, query); });
    }
    for (std::thread& w : workers) w.join();
  }
  std::vector<SearchHit> all;
  for (auto& p : partial) all.insert(all.end(), p.begin(), p.end());
  // Each slice returned its own best k, so the overall best k are among them.
  std::sort(all.begin(), all.end(), nearer);
  if (all.size() > query.k) all.resize(query.k);
  return all;
}

}  // namespace varnex::cli
