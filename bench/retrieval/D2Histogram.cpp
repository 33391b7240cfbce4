/*
 * Describes a mesh by how far apart random points of its surface lie, and compares two such
 * descriptions. compute stores every distance first, because the bin width depends on their mean,
 * and only then counts them.
 */
#include "bench/retrieval/D2Histogram.h"

#include <algorithm>
#include <cmath>

#include "bench/retrieval/SurfaceSampler.h"

namespace varnex::retrieval {

std::vector<double> D2Histogram::compute(const PartMesh& mesh, std::uint64_t seed,
                                         std::size_t pairs, int bins) {
  SurfaceSampler sampler(mesh, seed);
  if (!sampler.usable() || pairs == 0 || bins < 1) return {};
  std::vector<double> distances(pairs);
  double sum = 0;
  for (double& d : distances) {
    double p[3], q[3];
    sampler.next(p);
    sampler.next(q);
    d = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                  (p[2] - q[2]) * (p[2] - q[2]));
    sum += d;
  }
  const double mean = sum / static_cast<double>(pairs);
  // Written as a negation so that a NaN mean is refused too, as is 0, before it divides.
  if (!(mean > 0) || !std::isfinite(mean)) return {};
  std::vector<std::uint64_t> counts(bins, 0);
  // With 64 bins and a mean of 2 the range is 8: distance 2 falls in bin 16, and 9 is clamped to
  // bin 63.
  for (double d : distances)
    ++counts[std::clamp(static_cast<int>(d / (kRange * mean) * bins), 0, bins - 1)];
  std::vector<double> out(bins);
  for (int b = 0; b < bins; ++b)
    out[b] = static_cast<double>(counts[b]) / static_cast<double>(pairs);
  return out;
}

double D2Histogram::l1(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum;
}

}  // namespace varnex::retrieval
