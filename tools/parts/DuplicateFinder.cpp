#include "tools/parts/DuplicateFinder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <thread>

#include "tools/parts/SearchEngine.h"
#include "tools/parts/ShapeComparison.h"
#include "tools/parts/SizeDistance.h"

namespace varnex::cli {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Rows of a block compared against a run of candidate rows at a time, so that the candidates
// stay in cache while the block's rows pass over them.
constexpr std::size_t kBlockRows = 32;
constexpr std::size_t kCandidateRun = 128;

// Union-find over rows; the root of a set is its smallest row.
class Components {
 public:
  explicit Components(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t find(std::size_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }
  // The sets of more than one row, each in row order, ordered by their first row.
  std::vector<std::vector<std::size_t>> groups() {
    std::vector<std::vector<std::size_t>> byRoot(parent_.size());
    for (std::size_t x = 0; x < parent_.size(); ++x) byRoot[find(x)].push_back(x);
    std::vector<std::vector<std::size_t>> out;
    for (auto& g : byRoot) {
      if (g.size() > 1) out.push_back(std::move(g));
    }
    return out;
  }

 private:
  std::vector<std::size_t> parent_;
};

// A shape bound widened a little, so that rounding never rejects a pair whose full sum would be
// within it.
float widened(double bound) {
  auto b = static_cast<float>(bound);
  return b + std::fabs(b) * 1e-4f + 1e-6f;
}

}  // namespace

DuplicateFinder::DuplicateFinder(const IndexVectors& vectors) : vectors_(vectors) {
  const std::size_t rows = vectors_.ids.size();
  const std::size_t pd = vectors_.preconditionDimension;
  sizeLogs_.resize(rows * SizeDistance::kValues);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t i = 0; i < SizeDistance::kValues; ++i) {
      sizeLogs_[r * SizeDistance::kValues + i] =
          i < pd ? SizeDistance::logSize(vectors_.preconditions[r * pd + i]) : NAN;
    }
  }
}

DuplicatePair DuplicateFinder::measure(std::size_t a, std::size_t b, bool shapeOnly) const {
  const std::size_t dim = vectors_.dimension;
  DuplicatePair p;
  p.a = a;
  p.b = b;
  p.meanLogRatio = SizeDistance::meanLogRatioOfLogs(&sizeLogs_[a * SizeDistance::kValues],
                                                    &sizeLogs_[b * SizeDistance::kValues]);
  const float* va = vectors_.values.data() + a * dim;
  const float* vb = vectors_.values.data() + b * dim;
  p.direct = SearchEngine::l1(va, vb, dim, kInfinity);
  const bool mirrored = a < vectors_.hasMirror.size() && vectors_.hasMirror[a];
  p.mirror = mirrored ? SearchEngine::l1(vectors_.mirrors.data() + a * dim, vb, dim, kInfinity)
                      : kInfinity;
  p.directDistance = SizeDistance::combined(p.direct, p.meanLogRatio, shapeOnly);
  p.mirrorDistance = SizeDistance::combined(p.mirror, p.meanLogRatio, shapeOnly);
  return p;
}

std::vector<DuplicatePair> DuplicateFinder::pairs(const DuplicateSettings& settings) const {
  const std::size_t rows = vectors_.ids.size();
  const std::size_t dim = vectors_.dimension;
  const double maxDistance = settings.maxDistance;
  const bool withMirrors = vectors_.hasMirror.size() == rows;

  // Rows sorted by the weighted mean of their size terms' logarithms (the weights of the size
  // term). Two parts within the distance have such means at most window apart (|mean of
  // differences| <= mean of |differences|), as long as no term is capped: a capped term alone
  // makes the size term larger than any window below cap x its weight / the weights' sum. Rows
  // with a size value that is not finite and above 0 are compared with all.
  const double window = maxDistance / SizeDistance::kWeight;
  double lightest = SizeDistance::kTermWeights[0];
  for (double w : SizeDistance::kTermWeights) lightest = std::min(lightest, w);
  const bool bySize = !settings.shapeOnly && window < std::log(SizeDistance::kMaxRatio) * lightest /
                                                          SizeDistance::kTermWeightSum;
  std::vector<std::size_t> sorted;  // rows with a size key, by key then row
  std::vector<double> key;          // key of sorted[i]
  std::vector<std::size_t> loose;   // rows compared with every row
  if (bySize) {
    std::vector<std::pair<double, std::size_t>> keyed;
    keyed.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const double* logs = &sizeLogs_[r * SizeDistance::kValues];
      bool finite = true;
      for (std::size_t i = 0; i < SizeDistance::kValues; ++i)
        finite = finite && std::isfinite(logs[i]);
      double terms[SizeDistance::kTerms];
      SizeDistance::termLogs(logs, terms);
      double sum = 0;
      for (std::size_t i = 0; i < SizeDistance::kTerms; ++i)
        sum += SizeDistance::kTermWeights[i] * terms[i];
      if (finite) {
        keyed.emplace_back(sum / SizeDistance::kTermWeightSum, r);
      } else {
        loose.push_back(r);
      }
    }
    std::sort(keyed.begin(), keyed.end());
    for (const auto& [k, r] : keyed) {
      key.push_back(k);
      sorted.push_back(r);
    }
  } else {
    sorted.resize(rows);
    std::iota(sorted.begin(), sorted.end(), 0);
    key.assign(rows, 0.0);
  }
  const std::size_t n = sorted.size();
  // end[i]: one past the last sorted position whose key is within the window of position i's.
  std::vector<std::size_t> end(n);
  for (std::size_t i = 0, j = 0; i < n; ++i) {
    j = std::max(j, i + 1);
    while (j < n && (!bySize || key[j] - key[i] <= window)) ++j;
    end[i] = j;
  }

  // Compares rows x and y (in either order) and keeps the pair when it qualifies.
  auto compare = [&](std::size_t x, std::size_t y, std::vector<DuplicatePair>& out,
                     std::uint64_t& count) {
    std::size_t a = std::min(x, y);
    std::size_t b = std::max(x, y);
    const double logRatio = SizeDistance::meanLogRatioOfLogs(&sizeLogs_[a * SizeDistance::kValues],
                                                             &sizeLogs_[b * SizeDistance::kValues]);
    const double size = SizeDistance::combined(0.0, logRatio, settings.shapeOnly);
    if (size > maxDistance) return;
    const float bound = widened(maxDistance - size);
    ++count;
    const float* vb = vectors_.values.data() + b * dim;
    float direct = SearchEngine::l1(vectors_.values.data() + a * dim, vb, dim, bound);
    float mirror = kInfinity;
    if (withMirrors && vectors_.hasMirror[a]) {
      mirror = SearchEngine::l1(vectors_.mirrors.data() + a * dim, vb, dim, bound);
    }
    if (direct > bound) direct = kInfinity;
    if (mirror > bound) mirror = kInfinity;
    if (direct == kInfinity && mirror == kInfinity) return;
    DuplicatePair p{a,
                    b,
                    direct,
                    mirror,
                    logRatio,
                    SizeDistance::combined(direct, logRatio, settings.shapeOnly),
                    SizeDistance::combined(mirror, logRatio, settings.shapeOnly)};
    if (p.directDistance <= maxDistance || p.mirrorDistance <= maxDistance) out.push_back(p);
  };

  const std::size_t blocks = (n + kBlockRows - 1) / kBlockRows;
  const std::size_t tasks = blocks + loose.size();
  const auto threadCount = static_cast<unsigned>(
      std::clamp<std::size_t>(settings.threads, 1, std::max<std::size_t>(1, tasks)));
  std::vector<std::vector<DuplicatePair>> found(threadCount);
  std::vector<std::uint64_t> counts(threadCount, 0);
  std::atomic<std::size_t> nextTask{0};
  auto work = [&](unsigned t) {
    for (std::size_t task; (task = nextTask.fetch_add(1)) < tasks;) {
      if (task < blocks) {
        const std::size_t i0 = task * kBlockRows;
        const std::size_t i1 = std::min(n, i0 + kBlockRows);
        const std::size_t last = end[i1 - 1];
        for (std::size_t j0 = i0 + 1; j0 < last; j0 += kCandidateRun) {
          const std::size_t j1 = std::min(last, j0 + kCandidateRun);
          for (std::size_t i = i0; i < i1; ++i) {
            for (std::size_t j = std::max(j0, i + 1); j < std::min(j1, end[i]); ++j) {
              compare(sorted[i], sorted[j], found[t], counts[t]);
            }
          }
        }
      } else {
        // A row without a size key: against every sorted row and every later loose row.
        const std::size_t l = task - blocks;
        for (std::size_t r : sorted) compare(loose[l], r, found[t], counts[t]);
        for (std::size_t m = l + 1; m < loose.size(); ++m) {
          compare(loose[l], loose[m], found[t], counts[t]);
        }
      }
    }
  };
  if (threadCount == 1) {
    work(0);
  } else {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threadCount; ++t) workers.emplace_back(work, t);
    for (std::thread& w : workers) w.join();
  }
  std::vector<DuplicatePair> out;
  comparisons_ = 0;
  for (unsigned t = 0; t < threadCount; ++t) {
    out.insert(out.end(), found[t].begin(), found[t].end());
    comparisons_ += counts[t];
  }
  std::sort(out.begin(), out.end(), [](const DuplicatePair& x, const DuplicatePair& y) {
    return x.a < y.a || (x.a == y.a && x.b < y.b);
  });
  return out;
}

double DuplicateFinder::chirality(std::size_t row) const {
  const std::size_t dim = vectors_.dimension;
  if (row >= vectors_.hasMirror.size() || !vectors_.hasMirror[row]) return 0;
  return SearchEngine::l1(vectors_.mirrors.data() + row * dim, vectors_.values.data() + row * dim,
                          dim, kInfinity);
}

DuplicateGroups DuplicateFinder::group(const std::vector<DuplicatePair>& pairs,
                                       const DuplicateSettings& settings) const {
  const std::size_t rows = vectors_.ids.size();
  DuplicateGroups out;
  Components same(rows);
  Components near(rows);
  for (const DuplicatePair& p : pairs) {
    // As compare says it: only a chiral part has a mirror image other than itself.
    const bool mirrorImage =
        p.mirrorDistance <= settings.maxDistance &&
        static_cast<double>(p.mirror) < kMirrorRatio * static_cast<double>(p.direct) &&
        chirality(p.a) > ShapeComparison::kChiralNoise;
    if (mirrorImage) {
      out.mirrorPairs.push_back(p);
      continue;
    }
    if (p.directDistance <= settings.sameGeometry) same.join(p.a, p.b);
    if (p.directDistance <= settings.maxDistance) near.join(p.a, p.b);
  }
  // Mirror pairs between the same two same-geometry groups are one pair: the first in order.
  std::vector<DuplicatePair> mirrors;
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (const DuplicatePair& p : out.mirrorPairs) {
    std::pair<std::size_t, std::size_t> key{same.find(p.a), same.find(p.b)};
    if (key.first > key.second) std::swap(key.first, key.second);
    if (!seen.insert(key).second) continue;
    mirrors.push_back(p);
  }
  out.mirrorPairs = std::move(mirrors);
  out.sameGeometry = same.groups();
  for (auto& g : near.groups()) {
    // A near group that is exactly a same-geometry group says nothing new.
    if (!std::binary_search(out.sameGeometry.begin(), out.sameGeometry.end(), g)) {
      out.nearVariants.push_back(std::move(g));
    }
  }
  return out;
}

}  // namespace varnex::cli
