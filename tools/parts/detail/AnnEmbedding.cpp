#include "tools/parts/detail/AnnEmbedding.h"

#include <algorithm>
#include <cmath>

#include "tools/parts/SizeDistance.h"

namespace varnex::cli::detail {

namespace {
// Where a size logarithm that is missing, not finite or at most 0 sits: far from every real
// size, as the exact term counts it at its cap.
constexpr double kFarLog = -30.0;
}  // namespace

void AnnEmbedding::embed(const float* signature, const double* logs, std::size_t dim, float* out) {
  std::copy(signature, signature + dim, out);
  const double weight = SizeDistance::kWeight / static_cast<double>(SizeDistance::kValues);
  for (std::size_t i = 0; i < SizeDistance::kValues; ++i) {
    const double l = std::isfinite(logs[i]) ? std::clamp(logs[i], -25.0, 25.0) : kFarLog;
    out[dim + i] = static_cast<float>(weight * l);
  }
}

}  // namespace varnex::cli::detail
