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
  double terms[SizeDistance::kTerms];
  SizeDistance::termLogs(logs, terms);
  static_assert(SizeDistance::kTerms == SizeDistance::kValues, "one slot per size value");
  for (std::size_t i = 0; i < SizeDistance::kTerms; ++i) {
    const double weight =
        SizeDistance::kWeight * SizeDistance::kTermWeights[i] / SizeDistance::kTermWeightSum;
    const double l = std::isfinite(terms[i]) ? std::clamp(terms[i], -25.0, 25.0) : kFarLog;
    out[dim + i] = static_cast<float>(weight * l);
  }
}

}  // namespace varnex::cli::detail
