#include "platform/descriptors/detail/ShapeDistributions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/descriptors/detail/SplitMix64.h"
#include "platform/descriptors/detail/SurfaceGeometry.h"

namespace varnex::descriptors::detail {
namespace {

// Mixed into the seed, so that a seed shared with other descriptors draws a stream of its own.
constexpr std::uint64_t kSeedSalt = 0x5DD0A3D2D1D3ull;
// Fewest triples drawn, and triples per effective point. Below 16384 the histograms' noise
// costs SDD's own retrieval precision on labelled parts (docs/descriptors.md, "Speed").
constexpr double kLeastTriples = 16384;
constexpr double kTriplesPerPoint = 2;
// Entries of the fine guide table per point.
constexpr std::size_t kFineGuide = 4;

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

// The angle of (x, y) for y >= 0, not both zero, in [0, pi]: atan2 by our own polynomial, so that
// every C library gives the same bits (and faster than a library call per triple). The argument is
// folded to [0, tan(pi/8)] by symmetry; there atan(t) = t P(t^2), P a least-squares fit of degree 6
// whose error stays below 5e-12, far finer than a bin.
double Angle(double y, double x) {
  constexpr double kTanEighth = 0.41421356237309504880;  // tan(pi/8)
  constexpr double kP[7] = {0.9999999998853685,   -0.33333330485784585, 0.19999806759677077,
                            -0.14280026557305478, 0.11025182418255908,  -0.08384406463480147,
                            0.045780774374315596};
  const double ax = std::abs(x);
  const bool steep = y > ax;
  const double num = steep ? ax : y, den = steep ? y : ax;  // num / den in [0, 1]
  const bool upper = num > kTanEighth * den;
  // Above tan(pi/8): atan(a) = pi/4 + atan((a - 1) / (a + 1)), the new argument within the range.
  const double t = upper ? (num - den) / (num + den) : num / den;
  const double s = t * t;
  double p = kP[6];
  for (int k = 5; k >= 0; --k) p = p * s + kP[k];
  double r = t * p + (upper ? std::numbers::pi / 4 : 0.0);
  if (steep) r = std::numbers::pi / 2 - r;
  return x < 0 ? std::numbers::pi - r : r;
}

double Distance(const Point3& a, const Point3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A draw along the cumulative weight of the points, smoothed: a draw at u stands for the window
// [u - half, u + half), and each point gets the share of the window that its part of the
// cumulative weight covers. A point taken by the draw thus changes by degrees as the weights
// move, never at once: a copy of the part whose weights differ by rounding draws the same triples
// with shares that differ by as little. The window is a fraction of the mean weight, so most draws
// fall on one point.
class WeightedPick {
 public:
  struct Share {
    std::uint32_t point;
    double share;
  };

  WeightedPick(const std::vector<double>& weights, double half) : half_(half) {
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
    // A finer table only to find the first point above a draw in fewer steps: uneven weights
    // crowd many light points into one entry of the coarse table.
    const std::size_t fine = kFineGuide * n;
    fine_.resize(fine + 1);
    at = 0;
    // Only a starting point (the walk below corrects it), so a product will do for the quotient.
    const double step = total_ / static_cast<double>(fine);
    fineScale_ = static_cast<double>(fine) / total_;
    for (std::size_t g = 0; g <= fine; ++g) {
      const double u = step * static_cast<double>(g);
      while (at + 1 < n && upper_[at] <= u) ++at;
      fine_[g] = static_cast<std::uint32_t>(at);
    }
  }

  // The points of the window about u (0 <= u < 1, kept inside [0, 1)) with their shares, which sum
  // to 1; returns how many (at most `room`, the last one taking what is left).
  int operator()(double u, Share* out, int room) const {
    const double lo = std::clamp(u - half_, 0.0, 1.0 - 2 * half_) * total_;
    const double hi = lo + 2 * half_ * total_;
    const std::size_t n = upper_.size();
    // The walk from the coarse entry stops at the first point whose upper end exceeds lo (or
    // the last point) unless the entry, rounded, already lies beyond it: that is
    // max(entry, first point), found here from the fine table, stepping back where its own
    // rounding overshot.
    const std::size_t entry =
        guide_[std::min(n, static_cast<std::size_t>(lo / total_ * static_cast<double>(n)))];
    const std::size_t fine = fine_.size() - 1;
    std::size_t at = fine_[std::min(fine, static_cast<std::size_t>(lo * fineScale_))];
    while (at > 0 && upper_[at - 1] > lo) --at;
    while (at + 1 < n && upper_[at] <= lo) ++at;
    at = std::max(at, entry);
    int count = 0;
    double left = 1.0;
    double from = lo;
    const double width = hi - lo;
    for (;;) {
      const double to = std::min(hi, upper_[at]);
      const bool last = to >= hi || at + 1 >= n || count + 1 >= room;
      const double share = last ? left : (to - from) / width;
      if (share > 0) {
        out[count++] = {static_cast<std::uint32_t>(at), share};
        left -= share;
      }
      if (last) break;
      from = to;
      ++at;
    }
    return count;
  }

 private:
  std::vector<double> upper_;
  std::vector<std::size_t> guide_;
  std::vector<std::uint32_t> fine_;
  double fineScale_ = 0;
  double total_ = 0;
  double half_;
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
  // The window: an eighth of a point's share of the cumulative weight, counting points by their
  // effective number 1 / sum w^2 (continuous in the weights, unlike the count).
  double squares = 0;
  for (double w : cells.weights) squares += w * w;
  const double effective = squares > 0 ? 1.0 / squares : 1.0;
  const WeightedPick pick(cells.weights, std::min(0.25, 0.0625 / effective));
  // Triples: twice the effective number of points, rounded up to a power of two (so that rounding
  // of the weights almost never changes the count), at least kLeastTriples, at most `triples`.
  // A small part has few points and needs far fewer triples than a large one to cover their pairs.
  double wanted = kLeastTriples;
  while (wanted < kTriplesPerPoint * effective && wanted < triples) wanted *= 2;
  triples = static_cast<int>(std::min<double>(wanted, triples));
  constexpr int kRoom = 4;
  WeightedPick::Share sa[kRoom], sb[kRoom], sc[kRoom];
  // Triples go in blocks, one stage at a time: drawing, geometry, then each histogram on its own.
  // Every bin still receives its values in triple order, so the sums are the same bits as one
  // pass; the stages just keep branches and slow operations apart.
  constexpr int kBlock = 512;
  std::vector<std::uint32_t> ia, ib, ic;
  std::vector<double> weight, length, area, dot, angle, angleWeight, root;
  for (auto* v : {&ia, &ib, &ic}) v->reserve(2 * kBlock);
  for (auto* v : {&weight, &length, &area, &dot, &angle, &angleWeight, &root})
    v->reserve(2 * kBlock);
  for (int begin = 0; begin < triples; begin += kBlock) {
    const int count = std::min(kBlock, triples - begin);
    ia.clear();
    ib.clear();
    ic.clear();
    weight.clear();
    for (int j = 0; j < count; ++j) {
      for (int k = 0; k < 3; ++k) {
        u[k] += step[k];
        if (u[k] >= 1.0) u[k] -= 1.0;
      }
      const int na = pick(u[0], sa, kRoom), nb = pick(u[1], sb, kRoom), nc = pick(u[2], sc, kRoom);
      for (int x = 0; x < na; ++x) {
        for (int y = 0; y < nb; ++y) {
          for (int z = 0; z < nc; ++z) {
            ia.push_back(sa[x].point);
            ib.push_back(sb[y].point);
            ic.push_back(sc[z].point);
            weight.push_back(sa[x].share * sb[y].share * sc[z].share);
          }
        }
      }
    }
    const std::size_t m = weight.size();
    length.resize(m);
    area.resize(m);
    dot.resize(m);
    root.resize(m);
    angle.resize(m);
    angleWeight.resize(m);
    for (std::size_t j = 0; j < m; ++j) {
      const Point3& a = points[ia[j]];
      const Point3& b = points[ib[j]];
      const Point3& c = points[ic[j]];
      length[j] = Distance(a, b);
      const double e[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
      const double f[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
      area[j] = TriangleArea(b.data(), a.data(), c.data());
      dot[j] = e[0] * f[0] + e[1] * f[1] + e[2] * f[2];
    }
    // The angle at b: |e x f| = 2 area. The pair (sine, cosine) stays accurate near 0 and pi;
    // coincident points have no angle.
    std::size_t angles = 0;
    for (std::size_t j = 0; j < m; ++j) {
      if (area[j] > 0 || dot[j] != 0) {
        angleWeight[angles] = weight[j];
        angle[angles++] = Angle(2.0 * area[j], dot[j]);
      }
    }
    for (std::size_t j = 0; j < m; ++j) root[j] = std::sqrt(area[j]);
    for (std::size_t j = 0; j < m; ++j) d2.Add(length[j], weight[j]);
    for (std::size_t j = 0; j < angles; ++j) a3.Add(angle[j], angleWeight[j]);
    for (std::size_t j = 0; j < m; ++j) d3.Add(root[j], weight[j]);
  }
  d1.Normalise();
  d2.Normalise();
  a3.Normalise();
  d3.Normalise();
  return std::vector<float>(values.begin(), values.end());
}

}  // namespace varnex::descriptors::detail
