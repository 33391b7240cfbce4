#pragma once

#include <cstdint>

namespace varnex::cli::detail {

// Sums and products of file sizes from counts a file's header gives: a crafted count must not
// wrap into a small, plausible size. Each result is exact unless overflowed() says otherwise.
class OverflowCheck {
 public:
  // a x b; marks an overflow when it does not fit in 64 bits.
  std::uint64_t mul(std::uint64_t a, std::uint64_t b);
  // a + b; marks an overflow when it does not fit in 64 bits.
  std::uint64_t add(std::uint64_t a, std::uint64_t b);
  // Whether any result so far did not fit.
  bool overflowed() const { return overflow_; }

 private:
  bool overflow_ = false;
};

}  // namespace varnex::cli::detail
