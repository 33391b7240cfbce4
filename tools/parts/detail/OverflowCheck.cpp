/*
 * Overflow flags are ORed in and never cleared, so one overflowed() after a chain covers every
 * step; overflowing results wrap.
 */
#include "tools/parts/detail/OverflowCheck.h"

namespace varnex::cli::detail {

std::uint64_t OverflowCheck::mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  overflow_ |= __builtin_mul_overflow(a, b, &r);
  return r;
}

std::uint64_t OverflowCheck::add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  overflow_ |= __builtin_add_overflow(a, b, &r);
  return r;
}

}  // namespace varnex::cli::detail
