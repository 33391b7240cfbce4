#pragma once

#include <cmath>

namespace varnex::detail {

// Length of (x, y, z) as the square root of the sum of squares. When the squares would overflow
// or underflow, the components are first scaled by a power of two so that a finite length is
// never infinite and a nonzero one never 0.
inline double Length3(double x, double y, double z) {
  const double sum = x * x + y * y + z * z;
  if (std::isnormal(sum) || std::isnan(sum)) {
    return std::sqrt(sum);
  }
  const double largest = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
  if (largest == 0.0 || std::isinf(largest)) {
    return largest;
  }
  const int exponent = std::ilogb(largest);
  const double sx = std::scalbn(x, -exponent);
  const double sy = std::scalbn(y, -exponent);
  const double sz = std::scalbn(z, -exponent);
  return std::scalbn(std::sqrt(sx * sx + sy * sy + sz * sz), exponent);
}

}  // namespace varnex::detail
