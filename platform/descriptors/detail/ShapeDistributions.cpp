#include "platform/descriptors/detail/ShapeDistributions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/descriptors/detail/SplitMix64.h"

namespace varnex::descriptors::detail {
namespace {

class Histogram {
 public:
  Histogram(double* bins, int count, double range) : bins_(bins), count_(count), range_(range) {}

  void Add(double value) {
    if (!std::isfinite(value)) return;
    const double t = value / range_ * count_ - 0.5;
    const double lower = std::floor(t);
    const double f = t - lower;
    Put(lower, 1.0 - f);
    Put(lower + 1.0, f);
    total_ += 1.0;
  }

  void Normalise() {
    if (total_ <= 0) return;
    for (int i = 0; i < count_; ++i) bins_[i] /= total_;
  }

 private:
  void Put(double index, double weight) {
    const int i = static_cast<int>(std::clamp(index, 0.0, static_cast<double>(count_ - 1)));
    bins_[i] += weight;
  }

  double* bins_;
  int count_;
  double range_;
  double total_ = 0;
};

double Distance(const Point3& a, const Point3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

std::vector<float> ShapeDistributions(const std::vector<Point3>& points, int bins, int tuples,
                                      std::uint64_t seed) {
  if (points.empty() || bins < 1) return {};
  std::vector<double> values(4 * static_cast<std::size_t>(bins), 0.0);
  Histogram d1(values.data(), bins, 3.0);
  Histogram d2(values.data() + bins, bins, 4.0);
  Histogram a3(values.data() + 2 * bins, bins, std::numbers::pi);
  Histogram d3(values.data() + 3 * bins, bins, 2.0);

  const Point3 origin{0, 0, 0};
  for (const Point3& p : points) d1.Add(Distance(p, origin));

  // A stream of its own, so that the tuples do not repeat the sampler's draws.
  SplitMix64 rng(seed ^ 0x5DD0A3D2D1D3ull);
  const std::uint64_t n = points.size();
  for (int i = 0; i < tuples; ++i) {
    const Point3& a = points[rng.Below(n)];
    const Point3& b = points[rng.Below(n)];
    const Point3& c = points[rng.Below(n)];
    d2.Add(Distance(a, b));
    const double u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const double v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    const double cx = u[1] * v[2] - u[2] * v[1];
    const double cy = u[2] * v[0] - u[0] * v[2];
    const double cz = u[0] * v[1] - u[1] * v[0];
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    // atan2 stays accurate near 0 and pi; coincident points have no angle.
    if (cross > 0 || dot != 0) a3.Add(std::atan2(cross, dot));
    d3.Add(std::sqrt(0.5 * cross));
  }
  d1.Normalise();
  d2.Normalise();
  a3.Normalise();
  d3.Normalise();
  return std::vector<float>(values.begin(), values.end());
}

}  // namespace varnex::descriptors::detail
