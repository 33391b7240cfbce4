#include "tools/parts/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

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
        std::lock_guard lock(m);
        ++runs[i];
        ids.insert(std::this_thread::get_id());
      });
      pool.join();
      pool.join();  // a second join is harmless
    }
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i], 1) << i;
    EXPECT_LE(ids.size(), std::min<std::size_t>(c.threads, c.count));
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);  // never on the caller's thread
  }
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
  const unsigned here = WorkerPool::threadsWithinMemory(std::uint64_t{2} << 30);
  EXPECT_GE(here, 1u);
  EXPECT_LE(here, WorkerPool::hardwareThreads());
}

}  // namespace
}  // namespace varnex::cli
