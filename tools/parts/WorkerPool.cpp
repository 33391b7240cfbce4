#include "tools/parts/WorkerPool.h"

#include <algorithm>
#include <cstdio>

namespace varnex::cli {

WorkerPool::WorkerPool(unsigned threads, std::size_t count, std::function<void(std::size_t)> job)
    : job_(std::move(job)), count_(count) {
  start(threads);
}

WorkerPool::WorkerPool(unsigned threads, std::vector<std::size_t> order,
                       std::function<void(std::size_t)> job)
    : job_(std::move(job)), order_(std::move(order)), count_(order_.size()) {
  start(threads);
}

void WorkerPool::start(unsigned threads) {
  std::size_t n = std::min<std::size_t>(std::max(threads, 1u), count_);
  threads_.reserve(n);
  for (std::size_t t = 0; t < n; ++t) {
    threads_.emplace_back([this] {
      for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
        job_(order_.empty() ? i : order_[i]);
      }
    });
  }
}

std::vector<std::size_t> WorkerPool::largestFirst(const std::vector<std::uint64_t>& weights) {
  std::vector<std::size_t> order(weights.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
  return order;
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

unsigned WorkerPool::jobsWithin(std::uint64_t availableBytes, std::uint64_t perJobBytes,
                                unsigned threads) {
  if (perJobBytes == 0) return std::max(1u, threads);
  const std::uint64_t jobs = availableBytes / perJobBytes;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(jobs, 1, std::max(1u, threads)));
}

unsigned WorkerPool::threadsWithinMemory(std::uint64_t perJobBytes) {
  const unsigned threads = hardwareThreads();
  std::FILE* meminfo = std::fopen("/proc/meminfo", "r");
  if (meminfo == nullptr) return threads;
  unsigned long long kib = 0;
  bool found = false;
  char line[256];
  while (!found && std::fgets(line, sizeof line, meminfo) != nullptr) {
    found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
  }
  std::fclose(meminfo);
  return found ? jobsWithin(std::uint64_t{kib} * 1024, perJobBytes, threads) : threads;
}

}  // namespace varnex::cli
