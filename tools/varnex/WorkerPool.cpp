/*
 * Threads started by the constructor draw job indices from one shared atomic counter until it
 * passes the count.
 */
#include "tools/varnex/WorkerPool.h"

#include <algorithm>

namespace varnex::cli {

WorkerPool::WorkerPool(unsigned threads, std::size_t count, std::function<void(std::size_t)> job)
    : job_(std::move(job)), count_(count) {
  std::size_t n = std::min<std::size_t>(std::max(threads, 1u), count);
  threads_.reserve(n);
  for (std::size_t t = 0; t < n; ++t) {
    threads_.emplace_back([this] {
      // With count_ 3 and two threads, indices 0 to 2 run once each and the counter ends at 5.
      for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) job_(i);
    });
  }
}

WorkerPool::~WorkerPool() {
  join();
}

void WorkerPool::join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

unsigned WorkerPool::hardwareThreads() {
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace varnex::cli
