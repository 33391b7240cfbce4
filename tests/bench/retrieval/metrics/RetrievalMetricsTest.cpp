#include "bench/retrieval/metrics/RetrievalMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using varnex::retrieval::Evaluation;
using varnex::retrieval::RetrievalMetrics;

constexpr double kEps = 1e-9;
const double kInvLog3 = 1 / std::log2(3.0);

// Five parts: 0, 1, 2 of class 0 and 3, 4 of class 1. Worked by hand:
//   query 0 ranks 1 3 2 4 (hit, miss, hit, miss); query 1 ranks 0 4 2 3 (the same pattern);
//   query 2 ranks 3 1 0 4 (its nearest is of the other class); queries 3 and 4 find their
//   class-mate last.
const std::vector<double> kDistances = {0, 1,   4,   2,   5,    //
                                        1, 0,   3,   6,   2.5,  //
                                        4, 3,   0,   1.5, 7,    //
                                        2, 6,   1.5, 0,   8,    //
                                        5, 2.5, 7,   8,   0};
const std::vector<int> kLabels = {0, 0, 0, 1, 1};

struct ScoreCase {
  const char* name;
  std::vector<int> ranking;
  int label;
  int classSize;
  double nn, ft, st, dcg, ap;
};

class ScoreTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreTest, MatchesTheHandWorkedFigures) {
  const ScoreCase& c = GetParam();
  std::vector<double> precision;
  const auto s = RetrievalMetrics::score(c.ranking, kLabels, c.label, c.classSize, precision);
  EXPECT_NEAR(s.nn, c.nn, kEps);
  EXPECT_NEAR(s.ft, c.ft, kEps);
  EXPECT_NEAR(s.st, c.st, kEps);
  EXPECT_NEAR(s.dcg, c.dcg, kEps);
  EXPECT_NEAR(s.ap, c.ap, kEps);
  EXPECT_EQ(s.nearest, c.ranking.front());
  EXPECT_EQ(precision.size(), static_cast<std::size_t>(RetrievalMetrics::kRecallLevels));
}

// DCG ideal for two relevant items: 1 + 1 / log2(2) = 2.
INSTANTIATE_TEST_SUITE_P(
    Rankings, ScoreTest,
    ::testing::Values(
        ScoreCase{
            "HitMissHitMiss", {1, 3, 2, 4}, 0, 3, 1, 0.5, 1, (1 + kInvLog3) / 2, (1 + 2.0 / 3) / 2},
        ScoreCase{"MissHitHitMiss",
                  {3, 1, 0, 4},
                  0,
                  3,
                  0,
                  0.5,
                  1,
                  (1 + kInvLog3) / 2,
                  (0.5 + 2.0 / 3) / 2},
        ScoreCase{"Perfect", {0, 1, 3, 4}, 0, 3, 1, 1, 1, 1, 1},
        ScoreCase{"RelevantLast", {2, 0, 1, 4}, 1, 2, 0, 0, 0, 0.5, 0.25},
        // Second tier reaches twice as far as the first: found at rank 2 of one relevant.
        ScoreCase{"SecondTierOnly", {0, 3, 1, 2}, 1, 2, 0, 0, 1, 1, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetrievalMetrics, InterpolatedPrecisionIsTheBestAtOrBeyondEachRecall) {
  std::vector<double> precision;
  // Relevant at ranks 1 and 3: (recall 0.5, precision 1), (recall 1, precision 2/3).
  RetrievalMetrics::score(std::vector<int>{1, 3, 2, 4}, kLabels, 0, 3, precision);
  const int last = RetrievalMetrics::kRecallLevels - 1;
  for (int l = 0; l <= last; ++l)
    EXPECT_NEAR(precision[l], 2 * l <= last ? 1.0 : 2.0 / 3, kEps) << "level " << l;
}

TEST(RetrievalMetrics, LeaveOneOutOverAMatrixAveragesByQueryAndByClass) {
  const Evaluation e = RetrievalMetrics::evaluate(kDistances, kLabels);
  ASSERT_EQ(e.queries.size(), 5u);
  const double dcgA = (1 + kInvLog3) / 2;
  // Micro: over the five queries.
  EXPECT_NEAR(e.micro.nn, 2.0 / 5, kEps);
  EXPECT_NEAR(e.micro.ft, 1.5 / 5, kEps);
  EXPECT_NEAR(e.micro.st, 3.0 / 5, kEps);
  EXPECT_NEAR(e.micro.dcg, (3 * dcgA + 2 * 0.5) / 5, kEps);
  EXPECT_NEAR(e.micro.map, 2.75 / 5, kEps);
  // Macro: class 0 (NN 2/3, FT 0.5, ST 1, mAP 0.75) and class 1 (0, 0, 0, 0.25) weigh alike.
  EXPECT_NEAR(e.macro.nn, 1.0 / 3, kEps);
  EXPECT_NEAR(e.macro.ft, 0.25, kEps);
  EXPECT_NEAR(e.macro.st, 0.5, kEps);
  EXPECT_NEAR(e.macro.dcg, (dcgA + 0.5) / 2, kEps);
  EXPECT_NEAR(e.macro.map, 0.5, kEps);
  ASSERT_EQ(e.classNN.size(), 2u);
  EXPECT_NEAR(e.classNN[0], 2.0 / 3, kEps);
  EXPECT_NEAR(e.classNN[1], 0, kEps);
  // Both class-1 queries and one class-0 query miss.
  ASSERT_EQ(e.confusions.size(), 2u);
  EXPECT_EQ(e.confusions[0].from, 1);
  EXPECT_EQ(e.confusions[0].to, 0);
  EXPECT_EQ(e.confusions[0].count, 2);
  EXPECT_EQ(e.confusions[1].from, 0);
  EXPECT_EQ(e.confusions[1].count, 1);
  EXPECT_EQ(e.queries[2].nearest, 3);
}

TEST(RetrievalMetrics, ThreadCountDoesNotChangeTheFigures) {
  const Evaluation one = RetrievalMetrics::evaluate(kDistances, kLabels, 1);
  const Evaluation four = RetrievalMetrics::evaluate(kDistances, kLabels, 4);
  EXPECT_EQ(one.micro.map, four.micro.map);
  EXPECT_EQ(one.macro.dcg, four.macro.dcg);
  EXPECT_EQ(one.precision, four.precision);
}

TEST(RetrievalMetrics, TiesRankTheSmallerIndexFirst) {
  const std::vector<double> row = {0.5, 0.2, 0.0, 0.2, 0.1};
  EXPECT_EQ(RetrievalMetrics::rank(row, 2), (std::vector<int>{4, 1, 3, 0}));
}

TEST(RetrievalMetrics, OneMemberClassesAreNotScored) {
  // Item 2 is alone in class 1: it has nothing to find and must not pull the averages down.
  const std::vector<double> d = {0, 1, 2,  //
                                 1, 0, 3,  //
                                 2, 3, 0};
  const Evaluation e = RetrievalMetrics::evaluate(d, std::vector<int>{0, 0, 1});
  EXPECT_FALSE(e.scored[2]);
  EXPECT_NEAR(e.micro.nn, 1, kEps);
  EXPECT_NEAR(e.macro.map, 1, kEps);
}

TEST(RetrievalMetrics, AMatrixOfTheWrongSizeGivesNothing) {
  EXPECT_TRUE(RetrievalMetrics::evaluate(std::vector<double>(8, 0.0), kLabels).queries.empty());
  EXPECT_TRUE(RetrievalMetrics::evaluate({}, std::vector<int>{}).queries.empty());
}

}  // namespace
