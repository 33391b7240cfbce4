#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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
  // hardwareThreads(), but no more than the machine's available memory (MemAvailable of
  // /proc/meminfo) holds jobs of perJobBytes each; at least 1. Without the figure (or with
  // perJobBytes 0) the hardware threads.
  static unsigned threadsWithinMemory(std::uint64_t perJobBytes);
  // The number of jobs of perJobBytes that availableBytes holds, from 1 to threads.
  static unsigned jobsWithin(std::uint64_t availableBytes, std::uint64_t perJobBytes,
                             unsigned threads);

 private:
  std::function<void(std::size_t)> job_;
  std::size_t count_;
  std::atomic<std::size_t> next_{0};
  std::vector<std::thread> threads_;
};

}  // namespace varnex::cli
