#include "platform/descriptors/detail/ShapeDistributions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/descriptors/detail/SplitMix64.h"
#include "platform/descriptors/detail/SurfaceGeometry.h"

namespace varnex::descriptors::detail {
namespace {

// Mixed into the seed, so that a seed shared with other descriptors draws a stream of its own.
constexpr std::uint64_t kSeedSalt = 0x5DD0A3D2D1D3ull;

class Histogram {
 public:
  Histogram(double* bins, int count, double range) : bins_(bins), count_(count), range_(range) {}

  void Add(double value, double weight = 1.0) {
    if (!std::isfinite(value)) return;
    const double t = value / range_ * count_ - 0.5;
    const double lower = std::floor(t);
    const double f = t - lower;
    Put(lower, weight * (1.0 - f));
    Put(lower + 1.0, weight * f);
    total_ += weight;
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

// Inverse of the cumulative weight: the point whose share of [0, 1) holds u. A guide table of
// as many entries as points makes each look-up a short walk.
class WeightedPick {
 public:
  explicit WeightedPick(const std::vector<double>& weights) {
    const std::size_t n = weights.size();
    upper_.resize(n);
    double running = 0;
    for (std::size_t i = 0; i < n; ++i) {
      running += weights[i];
      upper_[i] = running;
    }
    total_ = running;
    guide_.resize(n + 1);
    std::size_t at = 0;
    for (std::size_t g = 0; g <= n; ++g) {
      const double u = total_ * static_cast<double>(g) / static_cast<double>(n);
      while (at + 1 < n && upper_[at] <= u) ++at;
      guide_[g] = at;
    }
  }

  std::size_t operator()(double u) const {
    const double target = u * total_;
    const std::size_t n = upper_.size();
    std::size_t at = guide_[std::min(n, static_cast<std::size_t>(u * static_cast<double>(n)))];
    // The walk is short but of random length, which the branch predictor cannot follow: step by
    // windows of four without branches. The bounds never decrease, so the number of them in the
    // window not above target is the distance to the first one above it.
    while (at + kWindow < n) {
      const double* w = &upper_[at];
      const std::size_t below =
          static_cast<std::size_t>(w[0] <= target) + static_cast<std::size_t>(w[1] <= target) +
          static_cast<std::size_t>(w[2] <= target) + static_cast<std::size_t>(w[3] <= target);
      at += below;
      if (below < kWindow) return at;
    }
    while (at + 1 < n && upper_[at] <= target) ++at;
    return at;
  }

 private:
  static constexpr std::size_t kWindow = 4;

  std::vector<double> upper_;
  std::vector<std::size_t> guide_;
  double total_ = 0;
};

}  // namespace

std::vector<float> ShapeDistributions(const WeightedPoints& cells, int bins, int triples,
                                      std::uint64_t seed) {
  const std::vector<Point3>& points = cells.points;
  if (points.empty() || cells.weights.size() != points.size() || bins < 1) return {};
  std::vector<double> values(4 * static_cast<std::size_t>(bins), 0.0);
  Histogram d1(values.data(), bins, 3.0);
  Histogram d2(values.data() + bins, bins, 4.0);
  Histogram a3(values.data() + 2 * bins, bins, std::numbers::pi);
  Histogram d3(values.data() + 3 * bins, bins, 2.0);

  const Point3 origin{0, 0, 0};
  for (std::size_t i = 0; i < points.size(); ++i)
    d1.Add(Distance(points[i], origin), cells.weights[i]);

  // Kronecker sequence of the plastic constant's 3D analogue (additive recurrence, evenly spread
  // in the unit cube), shifted by seeded offsets. Far less noise than independent draws.
  constexpr double kG = 1.2207440846057594753616853491088319;
  const double step[3] = {1.0 / kG, 1.0 / (kG * kG), 1.0 / (kG * kG * kG)};
  SplitMix64 rng(seed ^ kSeedSalt);
  double u[3] = {rng.Uniform(), rng.Uniform(), rng.Uniform()};
  const WeightedPick pick(cells.weights);
  // The triples go in blocks, one stage over the whole block at a time: drawing, geometry, then
  // each histogram on its own. Every bin still receives its values in triple order, so the sums
  // are the same bits as one pass; the stages just keep branches and slow operations apart.
  constexpr int kBlock = 512;
  std::size_t ia[kBlock], ib[kBlock], ic[kBlock];
  double length[kBlock], area[kBlock], dot[kBlock], angle[kBlock], root[kBlock];
  for (int begin = 0; begin < triples; begin += kBlock) {
    const int count = std::min(kBlock, triples - begin);
    for (int j = 0; j < count; ++j) {
      for (int k = 0; k < 3; ++k) {
        u[k] += step[k];
        if (u[k] >= 1.0) u[k] -= 1.0;
      }
      ia[j] = pick(u[0]);
      ib[j] = pick(u[1]);
      ic[j] = pick(u[2]);
    }
    for (int j = 0; j < count; ++j) {
      const Point3& a = points[ia[j]];
      const Point3& b = points[ib[j]];
      const Point3& c = points[ic[j]];
      length[j] = Distance(a, b);
      const double e[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
      const double f[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
      area[j] = TriangleArea(b.data(), a.data(), c.data());
      dot[j] = e[0] * f[0] + e[1] * f[1] + e[2] * f[2];
    }
    // The angle at b: |e x f| = 2 area. atan2 stays accurate near 0 and pi; coincident points
    // have no angle.
    int angles = 0;
    for (int j = 0; j < count; ++j) {
      if (area[j] > 0 || dot[j] != 0) angle[angles++] = std::atan2(2.0 * area[j], dot[j]);
    }
    for (int j = 0; j < count; ++j) root[j] = std::sqrt(area[j]);
    for (int j = 0; j < count; ++j) d2.Add(length[j]);
    for (int j = 0; j < angles; ++j) a3.Add(angle[j]);
    for (int j = 0; j < count; ++j) d3.Add(root[j]);
  }
  d1.Normalise();
  d2.Normalise();
  a3.Normalise();
  d3.Normalise();
  return std::vector<float>(values.begin(), values.end());
}

}  // namespace varnex::descriptors::detail
