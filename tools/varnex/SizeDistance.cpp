/*
 * Measures how far two lists of sizes differ as a mean of absolute log ratios, which ratio turns
 * back into a plain factor and combined adds, weighted, to a shape distance.
 */
#include "tools/varnex/SizeDistance.h"

#include <algorithm>
#include <cmath>

namespace varnex::cli {

double SizeDistance::meanLogRatio(std::span<const float> a, std::span<const float> b) {
  const double cap = std::log(kMaxRatio);
  double sum = 0;
  for (std::size_t i = 0; i < kValues; ++i) {
    const double x = i < a.size() ? static_cast<double>(a[i]) : NAN;
    const double y = i < b.size() ? static_cast<double>(b[i]) : NAN;
    // The cap stands when a value is missing or not finite, or only one is positive. Otherwise 2
    // against 1 and 1 against 2 both give 0.693, unless the cap is lower.
    double term = cap;
    if (std::isfinite(x) && std::isfinite(y)) {
      if (x > 0 && y > 0) {
        term = std::min(std::fabs(std::log(x / y)), cap);
      } else if (x <= 0 && y <= 0) {
        term = 0;
      }
    }
    sum += term;
  }
  return sum / static_cast<double>(kValues);
}

double SizeDistance::ratio(double meanLogRatio) {
  return std::exp(meanLogRatio);
}

double SizeDistance::combined(double shape, double meanLogRatio, bool shapeOnly) {
  return shapeOnly ? shape : shape + kWeight * meanLogRatio;
}

}  // namespace varnex::cli
