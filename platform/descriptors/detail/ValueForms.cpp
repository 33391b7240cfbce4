/*
 * Rewrites a descriptor's values in place. Sums run in double and are narrowed to float only on
 * storing, so rounding does not build up along a run.
 */
#include "platform/descriptors/detail/ValueForms.h"

#include <algorithm>
#include <cmath>

namespace varnex::descriptors::detail {

void Cumulate(std::vector<float>& values, int bins) {
  if (bins < 1) return;
  const std::size_t run = static_cast<std::size_t>(bins);
  for (std::size_t begin = 0; begin < values.size(); begin += run) {
    double sum = 0;
    // The sum restarts with each run: 1, 2, 3, 4, 5 with bins 2 become 1, 3, 3, 7, 5.
    for (std::size_t i = begin; i < std::min(values.size(), begin + run); ++i) {
      sum += values[i];
      values[i] = static_cast<float>(sum);
    }
  }
}

void RootMagnitudes(std::vector<float>& values, double floor) {
  const double f = std::max(floor, 0.0), base = std::sqrt(f);
  for (float& v : values) v = v > 0 ? static_cast<float>(std::sqrt(v + f) - base) : 0.0f;
}

void WeighValues(std::vector<float>& values, int percent) {
  if (values.empty()) return;
  double sum = 0;
  for (float v : values) sum += v;
  if (!(sum > 0)) return;
  // Values 1 and 3 at 50 percent: even is 0.25, giving 0.375 and 0.625.
  const double w = std::clamp(percent, 0, 100) / 100.0;
  const double even = (1 - w) / static_cast<double>(values.size());
  for (float& v : values) v = static_cast<float>(w * v / sum + even);
}

}  // namespace varnex::descriptors::detail
