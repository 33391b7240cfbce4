/*
 * Scores how well a distance matrix retrieves items of the same label, using each item in turn as
 * the query. Worker threads rank the other items by distance and turn each ranking into per-query
 * scores and a precision curve. Once they have joined, one thread sums the results into per-query
 * and per-class averages and counts which labels the wrong nearest neighbours had.
 */
#include "bench/retrieval/metrics/RetrievalMetrics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <numeric>
#include <thread>
#include <utility>

namespace varnex::retrieval {

std::vector<int> RetrievalMetrics::rank(std::span<const double> row, int self) {
  std::vector<int> order;
  order.reserve(row.size());
  for (int i = 0; i < static_cast<int>(row.size()); ++i)
    if (i != self) order.push_back(i);
  // Ascending, so smaller means nearer. Stability leaves equal distances in index order, which
  // keeps rankings reproducible.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return row[a] < row[b]; });
  return order;
}

QueryScores RetrievalMetrics::score(std::span<const int> ranking, std::span<const int> labels,
                                    int label, int classSize, std::vector<double>& precision) {
  QueryScores s;
  precision.assign(kRecallLevels, 0.0);
  // The query itself is not in the ranking, so it does not count as relevant.
  const int relevant = classSize - 1;
  if (relevant < 1 || ranking.empty()) return s;
  s.nearest = ranking[0];
  s.nn = labels[ranking[0]] == label ? 1.0 : 0.0;
  double dcg = 0, ideal = 0, apSum = 0;
  int found = 0;
  // (recall, precision) at each relevant item, for the interpolated curve.
  std::vector<std::pair<double, double>> points;
  // With classSize 3 and hits at ranks 1 and 4, ft is 1/2, st is 2/2, ap is (1 + 2/4) / 2 = 0.75
  // and dcg is (1 + 1/2) / (1 + 1) = 0.75.
  for (int r = 1; r <= static_cast<int>(ranking.size()); ++r) {
    // Rank 1 is special because log2(1) is 0 and would divide by zero.
    if (r <= relevant) ideal += r == 1 ? 1.0 : 1.0 / std::log2(static_cast<double>(r));
    if (labels[ranking[r - 1]] != label) continue;
    ++found;
    if (r <= relevant) s.ft += 1;
    if (r <= 2 * relevant) s.st += 1;
    dcg += r == 1 ? 1.0 : 1.0 / std::log2(static_cast<double>(r));
    const double p = static_cast<double>(found) / r;
    apSum += p;
    points.emplace_back(static_cast<double>(found) / relevant, p);
  }
  s.ft /= relevant;
  s.st /= relevant;
  s.dcg = dcg / ideal;
  s.ap = apSum / relevant;
  // Interpolated precision: the best precision at this recall or beyond.
  for (int l = 0; l < kRecallLevels; ++l) {
    const double level = static_cast<double>(l) / (kRecallLevels - 1);
    // The tolerance keeps rounding in either fraction from dropping a point that sits exactly on a
    // level.
    for (const auto& [recall, p] : points)
      if (recall >= level - 1e-12) precision[l] = std::max(precision[l], p);
  }
  return s;
}

Evaluation RetrievalMetrics::evaluate(std::span<const double> distances,
                                      std::span<const int> labels, unsigned threads) {
  Evaluation e;
  const std::size_t n = labels.size();
  if (n == 0 || distances.size() != n * n) return e;
  // Labels index the per-class vectors directly, so they must not be negative. Unused values below
  // the maximum just get a size of 0.
  const int classes = *std::max_element(labels.begin(), labels.end()) + 1;
  std::vector<int> size(classes, 0);
  for (int l : labels) ++size[l];

  e.queries.resize(n);
  e.scored.resize(n);
  std::vector<std::vector<double>> curves(n);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The counter gives each query to one worker, which writes only slot q of vectors sized
    // beforehand, so no lock is needed.
    for (std::size_t q; (q = next.fetch_add(1)) < n;) {
      const int label = labels[q];
      if (size[label] < 2) continue;
      const std::vector<int> ranking = rank(distances.subspan(q * n, n), static_cast<int>(q));
      e.queries[q] = score(ranking, labels, label, size[label], curves[q]);
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too: 4 threads means 3 spawned, and 0 or 1 means
  // none.
  for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();

  // Sums in item order so that the figures do not depend on the thread count.
  std::vector<Summary> perClass(classes);
  std::vector<int> scoredIn(classes, 0);
  std::map<std::pair<int, int>, int> misses;
  e.precision.assign(kRecallLevels, 0.0);
  int scored = 0;
  for (std::size_t q = 0; q < n; ++q) {
    const int label = labels[q];
    // Must match the workers' skip test, since a skipped query has an empty curve that the loop
    // below would index.
    if (size[label] < 2) continue;
    e.scored[q] = true;
    const QueryScores& s = e.queries[q];
    for (Summary* sum : {&e.micro, &perClass[label]}) {
      sum->nn += s.nn, sum->ft += s.ft, sum->st += s.st, sum->dcg += s.dcg, sum->map += s.ap;
    }
    for (int l = 0; l < kRecallLevels; ++l) e.precision[l] += curves[q][l];
    ++scoredIn[label];
    ++scored;
    if (s.nn == 0 && s.nearest >= 0) ++misses[{label, labels[s.nearest]}];
  }
  auto divide = [](Summary& s, double by) {
    s.nn /= by, s.ft /= by, s.st /= by, s.dcg /= by, s.map /= by;
  };
  if (scored == 0) return e;
  divide(e.micro, scored);
  for (double& p : e.precision) p /= scored;
  e.classNN.assign(classes, 0.0);
  int counted = 0;
  // Macro weighs classes equally: nn of 1 over 4 queries and 0 over 2 gives 0.5, while micro gives
  // 0.67.
  for (int c = 0; c < classes; ++c) {
    if (scoredIn[c] == 0) continue;
    divide(perClass[c], scoredIn[c]);
    e.classNN[c] = perClass[c].nn;
    e.macro.nn += perClass[c].nn, e.macro.ft += perClass[c].ft, e.macro.st += perClass[c].st;
    e.macro.dcg += perClass[c].dcg, e.macro.map += perClass[c].map;
    ++counted;
  }
  divide(e.macro, counted);
  for (const auto& [pair, count] : misses) e.confusions.push_back({pair.first, pair.second, count});
  // Equal counts stay in the map's label-pair order.
  std::stable_sort(e.confusions.begin(), e.confusions.end(),
                   [](const Confusion& a, const Confusion& b) { return a.count > b.count; });
  return e;
}

}  // namespace varnex::retrieval
