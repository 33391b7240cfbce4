/*
 * Checks a pool that runs a job function once per index on its own threads, and the helpers that
 * choose the job order and the number of threads. Jobs record what they ran in containers of the
 * test, which are read after the pool has been joined or destroyed. The sizing helpers are checked
 * with fixed numbers and, for the machine at hand, by bounds.
 */
#include "tools/parts/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace varnex::cli {
namespace {

TEST(WorkerPool, RunsEveryJobOnceOnAtMostTheThreadsAsked) {
  struct Case {
    unsigned threads;
    std::size_t count;
  };
  for (Case c : {Case{1, 50}, Case{4, 1000}, Case{16, 3}, Case{3, 0}}) {
    std::vector<int> runs(c.count, 0);
    std::set<std::thread::id> ids;
    std::mutex m;
    {
      WorkerPool pool(c.threads, c.count, [&](std::size_t i) {
        // The lock guards both containers, since inserting into the set from several threads at
        // once would be a data race.
        std::lock_guard lock(m);
        ++runs[i];
        ids.insert(std::this_thread::get_id());
      });
      pool.join();
      pool.join();  // a second join is harmless
    }
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i], 1) << i;
    // With 16 threads and 3 jobs at most 3 threads can have run one; with no jobs the set stays
    // empty.
    EXPECT_LE(ids.size(), std::min<std::size_t>(c.threads, c.count));
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);  // never on the caller's thread
  }
}

TEST(WorkerPool, LargestFirstOrdersByWeightAndKeepsTiesInIndexOrder) {
  struct Case {
    std::vector<std::uint64_t> weights;
    std::vector<std::size_t> expected;
  } cases[] = {
      {{}, {}},
      {{7}, {0}},
      {{1, 5, 3}, {1, 2, 0}},
      {{4, 4, 9, 4, 0}, {2, 0, 1, 3, 4}},  // ties stay in file order, unknown sizes (0) last
      {{0, 0, 0}, {0, 1, 2}},
      {{~std::uint64_t{0}, 1, ~std::uint64_t{0}}, {0, 2, 1}},
  };
  // The results are indices, not weights: {1, 5, 3} gives 1, 2, 0. The case with ~0 needs an
  // unsigned comparison, as read as signed it would be -1 and sort behind 1.
  for (const Case& c : cases) {
    EXPECT_EQ(WorkerPool::largestFirst(c.weights), c.expected) << c.weights.size();
  }
}

TEST(WorkerPool, HandsOutJobsInTheOrderGiven) {
  const std::vector<std::size_t> order = {3, 0, 4, 1, 2};
  // No lock is needed with a single worker, but the pool's destructor must wait for the jobs
  // before ran is read below.
  std::vector<std::size_t> ran;
  {
    // One thread: the jobs run exactly in the order handed out.
    WorkerPool pool(1, order, [&](std::size_t i) { ran.push_back(i); });
  }
  EXPECT_EQ(ran, order);

  std::vector<int> runs(200, 0);
  std::vector<std::size_t> reversed(runs.size());
  for (std::size_t i = 0; i < reversed.size(); ++i) reversed[i] = reversed.size() - 1 - i;
  std::mutex m;
  {
    WorkerPool pool(4, reversed, [&](std::size_t i) {
      std::lock_guard lock(m);
      ++runs[i];
    });
  }
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << i;
}

TEST(WorkerPool, JobsWithinMemoryStayBetweenOneAndTheThreads) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  struct Case {
    std::uint64_t available, perJob;
    unsigned threads, expected;
  } cases[] = {
      {24 * GiB, 2 * GiB, 15, 12},  // memory is the limit
      {64 * GiB, 2 * GiB, 15, 15},  // the cores are
      {GiB, 2 * GiB, 15, 1},        // never none
      {3 * GiB - 1, GiB, 8, 2},     // whole jobs only
      {GiB, 0, 6, 6},               // no limit per job
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkerPool::jobsWithin(c.available, c.perJob, c.threads), c.expected)
        << c.available << " / " << c.perJob;
  }
  // The memory of the machine running the test is unknown, so the result for 2 GiB per job can be
  // checked against its limits alone.
  const unsigned here = WorkerPool::threadsWithinMemory(std::uint64_t{2} << 30);
  EXPECT_GE(here, 1u);
  EXPECT_LE(here, WorkerPool::hardwareThreads());
}

}  // namespace
}  // namespace varnex::cli
