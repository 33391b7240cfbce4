/*
 * Draws points by inverting the surface's cumulative table: each pass picks a triangle, then a
 * place inside it. The generator is called three times per point in a fixed order, so reordering
 * the calls changes the points a seed gives.
 */
#include "platform/descriptors/detail/SurfaceSampler.h"

#include <algorithm>
#include <cmath>

#include "platform/descriptors/detail/SplitMix64.h"

namespace varnex::descriptors::detail {

std::vector<Point3> SampleSurface(const PreparedSurface& surface, int count, std::uint64_t seed) {
  std::vector<Point3> points;
  if (count <= 0 || surface.triangles.empty()) return points;
  points.reserve(static_cast<std::size_t>(count));
  SplitMix64 rng(seed);
  const std::vector<std::uint32_t>& cum = surface.cumulative;
  for (int i = 0; i < count; ++i) {
    const double u = (i + rng.Uniform()) / count;
    // The cap keeps a u that rounds up to 1 from giving 2^32, which does not fit the key.
    const auto key =
        static_cast<std::uint32_t>(std::min(4294967295.0, std::floor(u * 4294967296.0)));
    // The first entry above key wins, so a triangle adding nothing is passed over: with entries
    // 10, 10, 20, key 10 gives index 2.
    auto it = std::upper_bound(cum.begin(), cum.end(), key);
    const std::size_t t =
        std::min<std::size_t>(static_cast<std::size_t>(it - cum.begin()), cum.size() - 1);
    const auto& v = surface.triangles[surface.order[t]].v;
    // Uniform point of a triangle from two uniform numbers (square-root warp).
    const double r = std::sqrt(rng.Uniform());
    const double w = rng.Uniform();
    const double a = 1.0 - r, b = r * (1.0 - w), c = r * w;
    points.push_back({a * v[0] + b * v[3] + c * v[6], a * v[1] + b * v[4] + c * v[7],
                      a * v[2] + b * v[5] + c * v[8]});
  }
  return points;
}

}  // namespace varnex::descriptors::detail
