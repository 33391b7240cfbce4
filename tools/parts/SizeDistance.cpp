#include "tools/parts/SizeDistance.h"

#include <algorithm>
#include <cmath>

namespace varnex::cli {

double SizeDistance::meanLogRatio(std::span<const float> a, std::span<const float> b) {
  double la[kValues];
  double lb[kValues];
  for (std::size_t i = 0; i < kValues; ++i) {
    la[i] = i < a.size() ? logSize(a[i]) : NAN;
    lb[i] = i < b.size() ? logSize(b[i]) : NAN;
  }
  return meanLogRatioOfLogs(la, lb);
}

double SizeDistance::logSize(float v) {
  if (!std::isfinite(v)) return NAN;
  return v > 0 ? std::log(static_cast<double>(v)) : -INFINITY;
}

double SizeDistance::meanLogRatioOfLogs(const double* a, const double* b) {
  const double cap = std::log(kMaxRatio);
  double sum = 0;
  for (std::size_t i = 0; i < kValues; ++i) {
    double term = cap;
    if (std::isfinite(a[i]) && std::isfinite(b[i])) {
      term = std::min(std::fabs(a[i] - b[i]), cap);
    } else if (a[i] == -INFINITY && b[i] == -INFINITY) {
      term = 0;  // both at most 0: equally degenerate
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
