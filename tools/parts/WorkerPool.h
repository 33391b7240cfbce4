#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace varnex::cli {

// A fixed set of threads that run job(i) once for every i in [0, count), each call wholly on one
// thread, in rising order of i (or in a given order) as threads become free.
class WorkerPool {
 public:
  // Starts min(threads, count) threads (at least one when count > 0). job must not throw.
  WorkerPool(unsigned threads, std::size_t count, std::function<void(std::size_t)> job);
  // The same over order (a permutation of [0, order.size())): job(order[0]) is handed out
  // first, then job(order[1]), and so on.
  WorkerPool(unsigned threads, std::vector<std::size_t> order,
             std::function<void(std::size_t)> job);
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
  // The indices of weights, largest weight first, equal weights in rising order of index: an
  // order that starts the longest jobs first, so that a run does not end waiting for one of them.
  static std::vector<std::size_t> largestFirst(const std::vector<std::uint64_t>& weights);

 private:
  void start(unsigned threads);

  std::function<void(std::size_t)> job_;
  std::vector<std::size_t> order_;  // empty: rising order
  std::size_t count_;
  std::atomic<std::size_t> next_{0};
  std::vector<std::thread> threads_;
};

}  // namespace varnex::cli
