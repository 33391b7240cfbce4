#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace varnex::cli {

// A fixed set of threads that run job(i) once for every i in [0, count), each call wholly on one
// thread, in rising order of i as threads become free.
class WorkerPool {
 public:
  // Starts min(threads, count) threads (at least one when count > 0). job must not throw.
  WorkerPool(unsigned threads, std::size_t count, std::function<void(std::size_t)> job);
  // Waits for every job.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Waits for every job; later calls return at once.
  void join();
  // The number of hardware threads, at least 1.
  static unsigned hardwareThreads();

 private:
  std::function<void(std::size_t)> job_;
  std::size_t count_;
  std::atomic<std::size_t> next_{0};
  std::vector<std::thread> threads_;
};

}  // namespace varnex::cli
