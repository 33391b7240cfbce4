#include "platform/descriptors/detail/SurfaceCells.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace varnex::descriptors::detail {
namespace {

// Largest grid, in cubes: its index takes four bytes a cube.
constexpr double kMaxCubes = 4.0 * 1024 * 1024;

struct Sums {
  double w = 0, x = 0, y = 0, z = 0;
};

double Area(const Point3& a, const Point3& b, const Point3& c) {
  const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double cx = e1[1] * e2[2] - e1[2] * e2[1];
  const double cy = e1[2] * e2[0] - e1[0] * e2[2];
  const double cz = e1[0] * e2[1] - e1[1] * e2[0];
  return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

double Length2(const Point3& a, const Point3& b) {
  const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return dx * dx + dy * dy + dz * dz;
}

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
    cell *= 1.25;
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

  struct Piece {
    Point3 a, b, c;
  };
  std::vector<Piece> stack;
  for (const Triangle& t : surface.triangles) {
    const Point3 a{t.v[0], t.v[1], t.v[2]}, b{t.v[3], t.v[4], t.v[5]}, c{t.v[6], t.v[7], t.v[8]};
    stack.push_back({a, b, c});
    while (!stack.empty()) {
      const Piece p = stack.back();
      stack.pop_back();
      const double ab = Length2(p.a, p.b), bc = Length2(p.b, p.c), ca = Length2(p.c, p.a);
      const double longest = std::max({ab, bc, ca});
      if (longest <= limit2) {
        const Point3 m{(p.a[0] + p.b[0] + p.c[0]) / 3.0, (p.a[1] + p.b[1] + p.c[1]) / 3.0,
                       (p.a[2] + p.b[2] + p.c[2]) / 3.0};
        put(m, Area(p.a, p.b, p.c));
        continue;
      }
      // Split the longest edge at its middle; the two halves keep the orientation.
      auto mid = [](const Point3& u, const Point3& v) {
        return Point3{0.5 * (u[0] + v[0]), 0.5 * (u[1] + v[1]), 0.5 * (u[2] + v[2])};
      };
      if (longest == ab) {
        const Point3 m = mid(p.a, p.b);
        stack.push_back({p.a, m, p.c});
        stack.push_back({m, p.b, p.c});
      } else if (longest == bc) {
        const Point3 m = mid(p.b, p.c);
        stack.push_back({p.a, p.b, m});
        stack.push_back({p.a, m, p.c});
      } else {
        const Point3 m = mid(p.c, p.a);
        stack.push_back({p.a, p.b, m});
        stack.push_back({m, p.b, p.c});
      }
    }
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
