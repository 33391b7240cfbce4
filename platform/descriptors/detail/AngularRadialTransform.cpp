#include "platform/descriptors/detail/AngularRadialTransform.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace varnex::descriptors::detail {

std::vector<float> AngularRadialTransform(const WeightedPoints& cells, double maxRadius, int radial,
                                          int angular, int mirrorAxis) {
  const std::vector<Point3>& points = cells.points;
  if (points.empty() || cells.weights.size() != points.size() || radial < 1 || angular < 1) {
    return {};
  }
  const std::size_t nr = static_cast<std::size_t>(radial), na = static_cast<std::size_t>(angular);
  std::vector<std::complex<double>> sums(nr * na * na);
  std::vector<std::complex<double>> az(na), po(na), ang(na * na);
  std::vector<double> rad(nr);
  const double inv = maxRadius > 0 ? 1.0 / maxRadius : 0.0;
  double total = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    Point3 p = points[i];
    const double w = cells.weights[i];
    total += w;
    if (mirrorAxis >= 0 && mirrorAxis < 3) p[mirrorAxis] = -p[mirrorAxis];
    const double rxy = std::hypot(p[0], p[1]);
    const double r = std::hypot(rxy, p[2]);
    const double rho = std::min(1.0, r * inv);
    // exp(-i theta) and exp(-i phi) straight from the coordinates, no trigonometry.
    const std::complex<double> et = rxy > 0 ? std::complex<double>(p[0], -p[1]) / rxy : 1.0;
    const std::complex<double> ep = r > 0 ? std::complex<double>(p[2], -rxy) / r : 1.0;
    az[0] = po[0] = 1.0;
    for (std::size_t m = 1; m < na; ++m) {
      az[m] = az[m - 1] * et;
      po[m] = po[m - 1] * ep;
    }
    for (std::size_t m = 0; m < na; ++m) {
      for (std::size_t l = 0; l < na; ++l) ang[m * na + l] = az[m] * po[l];
    }
    // 2 cos(pi n rho) by the Chebyshev recurrence.
    const double c1 = std::cos(std::numbers::pi * rho);
    double prev = 1.0, cur = c1;
    rad[0] = w;
    for (std::size_t n = 1; n < nr; ++n) {
      rad[n] = 2.0 * w * cur;
      const double next = 2.0 * c1 * cur - prev;
      prev = cur;
      cur = next;
    }
    for (std::size_t n = 0; n < nr; ++n) {
      std::complex<double>* row = &sums[n * na * na];
      for (std::size_t q = 0; q < na * na; ++q) row[q] += rad[n] * ang[q];
    }
  }
  std::vector<float> out(sums.size());
  const double norm = total > 0 ? 1.0 / total : 0.0;
  for (std::size_t i = 0; i < sums.size(); ++i)
    out[i] = static_cast<float>(std::abs(sums[i]) * norm);
  return out;
}

}  // namespace varnex::descriptors::detail
