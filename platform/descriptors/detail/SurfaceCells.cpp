#include "platform/descriptors/detail/SurfaceCells.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/descriptors/detail/SurfaceGeometry.h"

namespace varnex::descriptors::detail {
namespace {

// Largest grid, in cubes: its index takes four bytes a cube.
constexpr double kMaxCubes = 4.0 * 1024 * 1024;
// Factor by which the cube grows while the grid is larger than that.
constexpr double kCellGrowth = 1.25;
// Pieces are split without a depth limit: the edge limit alone ends the splitting.
constexpr int kNoLevelLimit = std::numeric_limits<int>::max();

struct Sums {
  double w = 0, x = 0, y = 0, z = 0;
};

}  // namespace

WeightedPoints SurfaceCells(const PreparedSurface& surface, double cell) {
  WeightedPoints out;
  if (surface.triangles.empty() || !(cell > 0) || !std::isfinite(cell)) return out;
  // Grid bounds in cubes; grow the cube until the grid fits.
  std::array<long long, 3> first{}, count{};
  for (;;) {
    double cubes = 1;
    for (int k = 0; k < 3; ++k) {
      first[k] = static_cast<long long>(std::floor(surface.lo[k] / cell));
      count[k] = static_cast<long long>(std::floor(surface.hi[k] / cell)) - first[k] + 1;
      cubes *= static_cast<double>(count[k]);
    }
    if (cubes <= kMaxCubes) break;
    cell *= kCellGrowth;
  }
  out.cell = cell;
  const std::size_t cubes = static_cast<std::size_t>(count[0] * count[1] * count[2]);
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> slot(cubes, kNone);
  std::vector<Sums> sums;
  const double inv = 1.0 / cell;
  const double limit2 = cell * cell;
  auto put = [&](const Point3& p, double w) {
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
      const long long i =
          std::clamp(static_cast<long long>(std::floor(p[k] * inv)) - first[k], 0LL, count[k] - 1);
      at = at * static_cast<std::size_t>(count[k]) + static_cast<std::size_t>(i);
    }
    if (slot[at] == kNone) {
      slot[at] = static_cast<std::uint32_t>(sums.size());
      sums.push_back({});
    }
    Sums& s = sums[slot[at]];
    s.w += w;
    s.x += w * p[0];
    s.y += w * p[1];
    s.z += w * p[2];
  };

  std::vector<std::pair<Piece<3>, int>> stack;
  for (const Triangle& t : surface.triangles) {
    const Piece<3> whole{
        {t.v[0], t.v[1], t.v[2]}, {t.v[3], t.v[4], t.v[5]}, {t.v[6], t.v[7], t.v[8]}};
    SplitLongestEdges(whole, limit2, kNoLevelLimit, stack, [&](const Piece<3>& p, int) {
      put(Centroid(p), TriangleArea(p.a.data(), p.b.data(), p.c.data()));
    });
  }

  double total = 0;
  for (std::uint32_t i : slot) {
    if (i != kNone) total += sums[i].w;
  }
  if (!(total > 0)) return out;
  out.points.reserve(sums.size());
  out.weights.reserve(sums.size());
  for (std::uint32_t i : slot) {
    if (i == kNone || !(sums[i].w > 0)) continue;
    const Sums& s = sums[i];
    out.points.push_back({s.x / s.w, s.y / s.w, s.z / s.w});
    out.weights.push_back(s.w / total);
  }
  return out;
}

}  // namespace varnex::descriptors::detail
