#include "platform/descriptors/detail/AngularRadialTransform.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace varnex::descriptors::detail {

namespace {

// Points whose factors are kept before they are added to the sums: each sum then runs over a
// block in registers instead of a load and a store per point, still adding in point order.
constexpr std::size_t kBlock = 64;

// Running sums of one variant; Add takes one point's angular factors and radial weights.
class Projections {
 public:
  Projections(std::size_t radial, std::size_t angular)
      : nr_(radial),
        na_(angular),
        sums_(radial * angular * angular),
        az_(angular),
        po_(angular),
        ang_(kBlock * angular * angular),
        rad_(kBlock * radial) {}

  void Add(const Point3& p, double rxy, double r, const std::vector<double>& rad) {
    if (nr_ == 0) return;
    // exp(-i theta) and exp(-i phi) straight from the coordinates, no trigonometry.
    const double ixy = rxy > 0 ? 1.0 / rxy : 0.0, ir = r > 0 ? 1.0 / r : 0.0;
    const std::complex<double> et = rxy > 0 ? std::complex<double>(p[0] * ixy, -p[1] * ixy) : 1.0;
    const std::complex<double> ep = r > 0 ? std::complex<double>(p[2] * ir, -rxy * ir) : 1.0;
    az_[0] = po_[0] = 1.0;
    for (std::size_t m = 1; m < na_; ++m) {
      az_[m] = az_[m - 1] * et;
      po_[m] = po_[m - 1] * ep;
    }
    std::complex<double>* ang = &ang_[held_ * na_ * na_];
    for (std::size_t m = 0; m < na_; ++m) {
      for (std::size_t l = 0; l < na_; ++l) ang[m * na_ + l] = az_[m] * po_[l];
    }
    std::copy(rad.begin(), rad.begin() + static_cast<std::ptrdiff_t>(nr_), &rad_[held_ * nr_]);
    if (++held_ == kBlock) Flush();
  }

  std::vector<float> Magnitudes(double total) {
    Flush();
    std::vector<float> out(sums_.size());
    const double norm = total > 0 ? 1.0 / total : 0.0;
    for (std::size_t i = 0; i < sums_.size(); ++i)
      out[i] = static_cast<float>(std::abs(sums_[i]) * norm);
    return out;
  }

 private:
  // Adds the held points to the sums, four sums at a time over the block.
  void Flush() {
    const std::size_t nq = na_ * na_;
    for (std::size_t n = 0; n < nr_; ++n) {
      std::complex<double>* row = &sums_[n * nq];
      std::size_t q = 0;
      for (; q + 4 <= nq; q += 4) {
        std::complex<double> s0 = row[q], s1 = row[q + 1], s2 = row[q + 2], s3 = row[q + 3];
        for (std::size_t i = 0; i < held_; ++i) {
          const double w = rad_[i * nr_ + n];
          const std::complex<double>* a = &ang_[i * nq + q];
          s0 += w * a[0];
          s1 += w * a[1];
          s2 += w * a[2];
          s3 += w * a[3];
        }
        row[q] = s0;
        row[q + 1] = s1;
        row[q + 2] = s2;
        row[q + 3] = s3;
      }
      for (; q < nq; ++q) {
        std::complex<double> s0 = row[q];
        for (std::size_t i = 0; i < held_; ++i) s0 += rad_[i * nr_ + n] * ang_[i * nq + q];
        row[q] = s0;
      }
    }
    held_ = 0;
  }

  std::size_t nr_, na_;
  std::vector<std::complex<double>> sums_;
  std::vector<std::complex<double>> az_, po_, ang_;
  std::vector<double> rad_;
  std::size_t held_ = 0;
};

// The transforms of the points as they are and, when mirrorAxis is 0..2, reflected through the
// plane normal to it (else the second is left empty). A reflection negates one coordinate, which
// leaves every distance (a sum of squares ignores signs) and so the radial factors bit for bit the
// same: they are computed once for both.
std::array<std::vector<float>, 2> Transforms(const WeightedPoints& cells, double maxRadius,
                                             int radial, int angular, bool plain, int mirrorAxis,
                                             int polarAxis) {
  const std::vector<Point3>& points = cells.points;
  if (points.empty() || cells.weights.size() != points.size() || radial < 1 || angular < 1) {
    return {};
  }
  const bool mirror = mirrorAxis >= 0 && mirrorAxis < 3;
  if (polarAxis < 0 || polarAxis > 2) return {};
  const std::size_t nr = static_cast<std::size_t>(radial), na = static_cast<std::size_t>(angular);
  Projections straight(plain ? nr : 0, na), mirrored(mirror ? nr : 0, na);
  std::vector<double> rad(nr);
  const double inv = maxRadius > 0 ? 1.0 / maxRadius : 0.0;
  double total = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point3& p = points[i];
    const double w = cells.weights[i];
    total += w;
    // Plain roots of sums of squares: the coordinates are pose units of order 1, far from
    // overflow, so hypot's care (and its cost) buys nothing here.
    const double xy2 = p[0] * p[0] + p[1] * p[1];
    const double rxy = std::sqrt(xy2);
    const double r = std::sqrt(xy2 + p[2] * p[2]);
    const double rho = std::min(1.0, r * inv);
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
    // The axes in cyclic order from the one after the polar axis: a rotation, the frame's
    // handedness kept.
    const Point3 turned = {p[(polarAxis + 1) % 3], p[(polarAxis + 2) % 3], p[polarAxis]};
    const double txy =
        polarAxis == 2 ? rxy : std::sqrt(turned[0] * turned[0] + turned[1] * turned[1]);
    if (plain) straight.Add(turned, txy, r, rad);
    if (mirror) {
      Point3 q = turned;
      const int at = (mirrorAxis - polarAxis + 2) % 3;
      q[at] = -q[at];
      mirrored.Add(q, txy, r, rad);
    }
  }
  std::array<std::vector<float>, 2> out;
  if (plain) out[0] = straight.Magnitudes(total);
  if (mirror) out[1] = mirrored.Magnitudes(total);
  return out;
}

}  // namespace

std::vector<float> AngularRadialTransform(const WeightedPoints& cells, double maxRadius, int radial,
                                          int angular, int mirrorAxis) {
  const bool mirror = mirrorAxis >= 0 && mirrorAxis < 3;
  std::array<std::vector<float>, 2> both =
      Transforms(cells, maxRadius, radial, angular, !mirror, mirror ? mirrorAxis : -1, 2);
  return std::move(both[mirror ? 1 : 0]);
}

std::array<std::vector<float>, 2> AngularRadialTransformPair(const WeightedPoints& cells,
                                                             double maxRadius, int radial,
                                                             int angular, int mirrorAxis,
                                                             int polarAxis) {
  return Transforms(cells, maxRadius, radial, angular, true, mirrorAxis, polarAxis);
}

}  // namespace varnex::descriptors::detail
