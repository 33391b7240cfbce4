#include "tools/parts/detail/BlockChecksum.h"

#include <bit>
#include <cstring>

namespace varnex::cli::detail {

std::uint64_t blockChecksum(const unsigned char* bytes, std::size_t n, std::uint64_t seed) {
  constexpr std::uint64_t kPrime = 0x9E3779B97F4A7C15ull;
  std::uint64_t lanes[4] = {seed, seed ^ 0x243F6A8885A308D3ull, seed ^ 0x13198A2E03707344ull,
                            seed ^ 0xA4093822299F31D0ull};
  auto mix = [&](const unsigned char* chunk) {
    for (int l = 0; l < 4; ++l) {
      std::uint64_t w;
      std::memcpy(&w, chunk + 8 * l, 8);
      lanes[l] = std::rotl((lanes[l] ^ w) * kPrime, 31);
    }
  };
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) mix(bytes + i);
  if (i < n) {
    unsigned char tail[32] = {};
    std::memcpy(tail, bytes + i, n - i);
    mix(tail);
  }
  std::uint64_t h = n;
  for (std::uint64_t lane : lanes) h = std::rotl((h ^ lane) * kPrime, 27);
  return h ^ (h >> 29);
}

}  // namespace varnex::cli::detail
