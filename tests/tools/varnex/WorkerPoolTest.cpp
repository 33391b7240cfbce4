/*
 * Runs the pool with several thread and job counts and checks that each job index is run exactly
 * once, on no more threads than were asked for or than there are jobs.
 */
#include "tools/varnex/WorkerPool.h"

#include <gtest/gtest.h>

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
  // With {16, 3} at most 3 threads may appear, with {3, 0} none.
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

}  // namespace
}  // namespace varnex::cli
