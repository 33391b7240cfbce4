#pragma once

namespace varnex::cli::detail {

// OpenMP's thread count for FAISS's work in this scope (at least 1); the caller's setting is
// given back at its end.
class OmpThreads {
 public:
  explicit OmpThreads(unsigned threads);
  ~OmpThreads();
  OmpThreads(const OmpThreads&) = delete;
  OmpThreads& operator=(const OmpThreads&) = delete;

 private:
  int before_;
};

}  // namespace varnex::cli::detail
