#include "platform/descriptors/detail/SurfaceCells.h"

#include <algorithm>
#include <bit>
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
// A triangle cut by the planes of one cube has at most 3 + 6 corners, and a corner on a cutting
// plane may come back once more at the end of the list; room to spare.
constexpr int kMaxCorners = 16;

struct Sums {
  double w = 0, x = 0, y = 0, z = 0;
};

// A convex planar polygon.
struct Polygon {
  int n = 0;
  Point3 p[kMaxCorners];
};

// Cuts poly by the plane x[axis] = at into the part below (not above the plane) and the part
// above. The cut points move continuously with the corners, so the areas on either side do too.
void Cut(const Polygon& poly, int axis, double at, Polygon& below, Polygon& above) {
  below.n = above.n = 0;
  // A corner on the plane would come twice; once keeps the count within a convex polygon's.
  auto push = [](Polygon& to, const Point3& q) {
    if ((to.n == 0 || to.p[to.n - 1] != q) && to.n < kMaxCorners) to.p[to.n++] = q;
  };
  for (int i = 0; i < poly.n; ++i) {
    const Point3& a = poly.p[i];
    const Point3& b = poly.p[(i + 1) % poly.n];
    const bool aBelow = a[axis] <= at, bBelow = b[axis] <= at;
    push(aBelow ? below : above, a);
    if (aBelow != bBelow) {
      const double t = (at - a[axis]) / (b[axis] - a[axis]);
      Point3 m;
      for (int k = 0; k < 3; ++k) m[k] = a[k] + t * (b[k] - a[k]);
      m[axis] = at;
      push(below, m);
      push(above, m);
    }
  }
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
    cell *= kCellGrowth;
  }
  out.cell = cell;
  const std::size_t cubes = static_cast<std::size_t>(count[0] * count[1] * count[2]);
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> slot(cubes, kNone);
  std::vector<Sums> sums;
  const double inv = 1.0 / cell;
  auto index = [&](double x, int k) {
    return std::clamp(static_cast<long long>(std::floor(x * inv)) - first[k], 0LL, count[k] - 1);
  };
  // Area and first moment of a convex polygon into cube (i, j, l): a fan from its first corner,
  // each triangle's area from its cross product along the unit normal of the whole triangle (all
  // pieces of a triangle share its plane), so no square root per piece.
  Point3 normal{};
  auto add = [&](long long i, long long j, long long l, double w, double x, double y, double z) {
    const std::size_t at = (static_cast<std::size_t>(i) * static_cast<std::size_t>(count[1]) +
                            static_cast<std::size_t>(j)) *
                               static_cast<std::size_t>(count[2]) +
                           static_cast<std::size_t>(l);
    if (slot[at] == kNone) {
      slot[at] = static_cast<std::uint32_t>(sums.size());
      sums.push_back({});
    }
    Sums& s = sums[slot[at]];
    s.w += w;
    s.x += x;
    s.y += y;
    s.z += z;
  };
  auto put = [&](const Polygon& poly, long long i, long long j, long long l) {
    double w = 0, x = 0, y = 0, z = 0;
    const Point3& a = poly.p[0];
    for (int c = 1; c + 1 < poly.n; ++c) {
      const Point3 &b = poly.p[c], &d = poly.p[c + 1];
      const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const double f[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      const double area = 0.5 * std::max(0.0, normal[0] * (e[1] * f[2] - e[2] * f[1]) +
                                                  normal[1] * (e[2] * f[0] - e[0] * f[2]) +
                                                  normal[2] * (e[0] * f[1] - e[1] * f[0]));
      w += area;
      x += area * (a[0] + b[0] + d[0]);
      y += area * (a[1] + b[1] + d[1]);
      z += area * (a[2] + b[2] + d[2]);
    }
    if (w > 0) add(i, j, l, w, x / 3.0, y / 3.0, z / 3.0);
  };
  // Cuts poly into the slabs lo..hi of the axis; visit(piece, slab) for each non-empty piece.
  auto slabs = [&](const Polygon& poly, int axis, long long lo, long long hi, auto&& visit) {
    if (lo == hi) {
      visit(poly, lo);
      return;
    }
    Polygon parts[2], below;
    const Polygon* rest = &poly;
    int next = 0;
    for (long long i = lo; i < hi && rest->n >= 3; ++i) {
      Cut(*rest, axis, static_cast<double>(first[axis] + i + 1) * cell, below, parts[next]);
      if (below.n >= 3) visit(below, i);
      rest = &parts[next];
      next ^= 1;
    }
    if (rest->n >= 3) visit(*rest, hi);
  };
  auto range = [&](const Polygon& poly, int axis, long long& lo, long long& hi) {
    double a = poly.p[0][axis], b = a;
    for (int c = 1; c < poly.n; ++c) {
      a = std::min(a, poly.p[c][axis]);
      b = std::max(b, poly.p[c][axis]);
    }
    lo = index(a, axis);
    hi = index(b, axis);
  };

  for (const Triangle& t : surface.triangles) {
    Polygon whole;
    whole.n = 3;
    for (int c = 0; c < 3; ++c) whole.p[c] = {t.v[3 * c], t.v[3 * c + 1], t.v[3 * c + 2]};
    long long x0, x1, y0, y1, z0, z1;
    range(whole, 0, x0, x1);
    range(whole, 1, y0, y1);
    range(whole, 2, z0, z1);
    const Point3 &a = whole.p[0], &b = whole.p[1], &c = whole.p[2];
    const double area = TriangleArea(a.data(), b.data(), c.data());
    if (!(area > 0)) continue;
    // Most triangles of a fine mesh lie in one cube: no cutting.
    if (x0 == x1 && y0 == y1 && z0 == z1) {
      add(x0, y0, z0, area, area * (a[0] + b[0] + c[0]) / 3.0, area * (a[1] + b[1] + c[1]) / 3.0,
          area * (a[2] + b[2] + c[2]) / 3.0);
      continue;
    }
    const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    normal = {(e[1] * f[2] - e[2] * f[1]) / (2 * area), (e[2] * f[0] - e[0] * f[2]) / (2 * area),
              (e[0] * f[1] - e[1] * f[0]) / (2 * area)};
    slabs(whole, 0, x0, x1, [&](const Polygon& px, long long i) {
      long long y0, y1;
      range(px, 1, y0, y1);
      slabs(px, 1, y0, y1, [&](const Polygon& py, long long j) {
        long long z0, z1;
        range(py, 2, z0, z1);
        slabs(py, 2, z0, z1, [&](const Polygon& pz, long long l) { put(pz, i, j, l); });
      });
    });
  }

  // Order: each axis folded about its mirror plane (the cube's distance from the plane through
  // the centroid), first axis slowest, then the sides. A reflection through any axis plane lists
  // the mirrored cubes in the same order but within each group of cubes facing each other across
  // the planes, so a mirror image draws nearly the same SDD triples (a plain grid order would run
  // the mirror axis backwards); and the order does not depend on which axis is the mirror axis,
  // which rounding may choose on a part with two weak third moments.
  struct Entry {
    std::array<long long, 4> key;
    std::uint32_t sum;
  };
  std::vector<Entry> order;
  order.reserve(sums.size());
  for (std::size_t at = 0; at < cubes; ++at) {
    if (slot[at] == kNone || !(sums[slot[at]].w > 0)) continue;
    std::array<long long, 4> key{};
    std::size_t rest = at;
    for (int k = 2; k >= 0; --k) {
      const long long c =
          static_cast<long long>(rest % static_cast<std::size_t>(count[k])) + first[k];
      rest /= static_cast<std::size_t>(count[k]);
      key[k] = c >= 0 ? c : -1 - c;
      key[3] |= static_cast<long long>(c < 0) << (2 - k);
    }
    order.push_back({key, slot[at]});
  }
  // The keys are distinct, so any sort gives this order; packed into one word (when the grid
  // is small enough, as it nearly always is) they compare in one step.
  auto fold = [](long long c) { return c >= 0 ? c : -1 - c; };
  int bits[3];
  for (int k = 0; k < 3; ++k) {
    const long long largest = std::max(fold(first[k]), fold(first[k] + count[k] - 1));
    bits[k] = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(largest)));
  }
  if (bits[0] + bits[1] + bits[2] + 3 <= 64) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> packed(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::array<long long, 4>& key = order[i].key;
      std::uint64_t word = static_cast<std::uint64_t>(key[0]);
      word = (word << bits[1]) | static_cast<std::uint64_t>(key[1]);
      word = (word << bits[2]) | static_cast<std::uint64_t>(key[2]);
      word = (word << 3) | static_cast<std::uint64_t>(key[3]);
      packed[i] = {word, order[i].sum};
    }
    std::sort(packed.begin(), packed.end());
    for (std::size_t i = 0; i < order.size(); ++i) order[i].sum = packed[i].second;
  } else {
    std::sort(order.begin(), order.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
  }
  double total = 0;
  for (const Entry& e : order) total += sums[e.sum].w;
  if (!(total > 0)) return out;
  out.points.reserve(order.size());
  out.weights.reserve(order.size());
  for (const Entry& e : order) {
    const Sums& c = sums[e.sum];
    out.points.push_back({c.x / c.w, c.y / c.w, c.z / c.w});
    out.weights.push_back(c.w / total);
  }
  return out;
}

}  // namespace varnex::descriptors::detail
