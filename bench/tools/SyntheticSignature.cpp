/*
 * Draws gamma values and scales them part by part; the distribution is local, so equal generator
 * states give equal signatures.
 */
#include "tools/SyntheticSignature.h"

namespace varnex::bench {

std::vector<float> syntheticSignature(std::mt19937& gen) {
  constexpr std::size_t kParts[] = {160, 128, 128};
  std::gamma_distribution<float> value(0.7f, 1.0f);
  std::vector<float> v;
  v.reserve(kSignatureDimension);
  for (std::size_t n : kParts) {
    std::vector<float> part(n);
    float sum = 0;
    for (float& x : part) sum += (x = value(gen));
    // With three parts, the whole signature sums to about 1.
    for (float x : part) v.push_back(x / sum / 3.0f);
  }
  return v;
}

}  // namespace varnex::bench
