#pragma once

#include <cstdint>

namespace varnex::descriptors::detail {

// A small seeded generator of our own (SplitMix64): the same seed gives the same stream on every
// platform and build, which the descriptors' bit-identical output relies on.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [0, 1), 53 random bits.
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

  // Uniform in [0, bound) for bound >= 1 (bound = 0 gives 0). The tiny modulo bias is harmless
  // for sampling and keeps the stream one draw per call.
  std::uint64_t Below(std::uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }

 private:
  std::uint64_t state_;
};

}  // namespace varnex::descriptors::detail
