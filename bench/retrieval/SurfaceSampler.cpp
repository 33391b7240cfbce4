/*
 * Draws points on a mesh in two steps: a triangle is picked in proportion to its area, then a
 * point inside it. The constructor builds the running area sums that next searches. Each point
 * takes three numbers from the one generator, so calls to uniform in between shift the points that
 * follow.
 */
#include "bench/retrieval/SurfaceSampler.h"

#include <algorithm>
#include <cmath>

namespace varnex::retrieval {

SurfaceSampler::SurfaceSampler(const PartMesh& mesh, std::uint64_t seed)
    : mesh_(mesh), random_(seed) {
  double sum = 0;
  for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
    const double* a = &mesh.positions[3 * std::size_t{mesh.indices[3 * t]}];
    const double* b = &mesh.positions[3 * std::size_t{mesh.indices[3 * t + 1]}];
    const double* c = &mesh.positions[3 * std::size_t{mesh.indices[3 * t + 2]}];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                         u[0] * w[1] - u[1] * w[0]};
    const double area = 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Dropped triangles would break the rising order of the sums, hence the separate list of
    // triangle numbers.
    if (!std::isfinite(area) || area <= 0) continue;
    sum += area;
    cumulative_.push_back(sum);
    triangle_.push_back(static_cast<std::uint32_t>(t));
  }
}

double SurfaceSampler::uniform() {
  // The top 53 bits fill a double's precision exactly, so the largest result is 1 - 2^-53, below
  // 1.
  return static_cast<double>(random_() >> 11) * 0x1.0p-53;
}

void SurfaceSampler::next(double out[3]) {
  // With areas 1 and 2 the sums are 1 and 3: a pick of 0.5 takes the first triangle, a pick of 1
  // or more the second. The clamp below keeps the index valid if rounding brings the pick up to
  // the total.
  const double pick = uniform() * cumulative_.back();
  std::size_t k =
      std::upper_bound(cumulative_.begin(), cumulative_.end(), pick) - cumulative_.begin();
  k = std::min(k, cumulative_.size() - 1);
  const std::size_t t = triangle_[k];
  const double* a = &mesh_.positions[3 * std::size_t{mesh_.indices[3 * t]}];
  const double* b = &mesh_.positions[3 * std::size_t{mesh_.indices[3 * t + 1]}];
  const double* c = &mesh_.positions[3 * std::size_t{mesh_.indices[3 * t + 2]}];
  // Uniform on the triangle: fold the unit square's upper half back.
  double r1 = uniform(), r2 = uniform();
  // For example (0.8, 0.6) lies outside the triangle and becomes (0.2, 0.4).
  if (r1 + r2 > 1) r1 = 1 - r1, r2 = 1 - r2;
  for (int i = 0; i < 3; ++i) out[i] = a[i] + r1 * (b[i] - a[i]) + r2 * (c[i] - a[i]);
}

std::vector<double> SurfaceSampler::points(std::size_t count) {
  std::vector<double> out(3 * count);
  for (std::size_t i = 0; i < count; ++i) next(&out[3 * i]);
  return out;
}

}  // namespace varnex::retrieval
