#pragma once

#include <span>
#include <vector>

namespace varnex::retrieval {

// Scores of one leave-one-out query (each in [0, 1]).
struct QueryScores {
  double nn = 0;   // 1 when the nearest other item is of the query's class
  double ft = 0;   // first tier: share of the class found in the first C - 1 ranks
  double st = 0;   // second tier: share found in the first 2 (C - 1) ranks
  double dcg = 0;  // discounted cumulative gain over the whole ranking, normalised by the ideal
  double ap = 0;   // average precision
  int nearest = -1;
};

// The five figures averaged over queries.
struct Summary {
  double nn = 0, ft = 0, st = 0, dcg = 0, map = 0;
};

// One kind of nearest-neighbour miss: queries of class from whose nearest item is of class to.
struct Confusion {
  int from = 0, to = 0, count = 0;
};

struct Evaluation {
  std::vector<QueryScores> queries;   // one per item; items of one-member classes score 0
  std::vector<bool> scored;           // false for items of one-member classes (no relevant item)
  Summary micro;                      // mean over scored queries
  Summary macro;                      // mean over classes of the mean over their queries
  std::vector<double> classNN;        // per class label; 0 for classes with no scored query
  std::vector<double> precision;      // interpolated precision at recall i / (kRecallLevels - 1)
  std::vector<Confusion> confusions;  // most frequent first, then by (from, to)
};

// Leave-one-out retrieval figures as the Princeton Shape Benchmark defines them.
class RetrievalMetrics {
 public:
  static constexpr int kRecallLevels = 21;

  // Ranks every item against the others by the row-major n x n distance matrix (ties broken by
  // the smaller index, so the result is deterministic) and scores it. labels[i] is the class of
  // item i, from 0; distances must hold labels.size()^2 values, otherwise the result is empty.
  // threads > 1 scores queries in parallel with the same result.
  static Evaluation evaluate(std::span<const double> distances, std::span<const int> labels,
                             unsigned threads = 1);
  // The other items ordered by distance from item self (row), nearest first, ties by index.
  static std::vector<int> rank(std::span<const double> row, int self);
  // Scores of a ranking for a query of class label whose class has classSize members (the query
  // included, at least 2); precision receives kRecallLevels interpolated values.
  static QueryScores score(std::span<const int> ranking, std::span<const int> labels, int label,
                           int classSize, std::vector<double>& precision);
};

}  // namespace varnex::retrieval
