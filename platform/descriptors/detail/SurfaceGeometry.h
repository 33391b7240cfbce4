#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace varnex::descriptors::detail {

// Area of the triangle a, b, c (three coordinates each): half the length of (b - a) x (c - a).
// Inline: the surface integrals call it once per piece.
inline double TriangleArea(const double* a, const double* b, const double* c) {
  const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double cx = e1[1] * e2[2] - e1[2] * e2[1];
  const double cy = e1[2] * e2[0] - e1[0] * e2[2];
  const double cz = e1[0] * e2[1] - e1[1] * e2[0];
  return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

// A triangle of points with N coordinates.
template <std::size_t N>
struct Piece {
  std::array<double, N> a, b, c;
};

// Splits the triangle at the middle of its longest edge, again and again, until no edge is longer
// than sqrt(limit2) or a piece is maxLevel splits deep, and calls visit(piece, level) for each
// final piece. Both halves keep the orientation; the pieces come in a fixed order (the second half
// first), so sums over them are the same bits run after run. stack is scratch space, kept by the
// caller across triangles.
template <std::size_t N, class Visit>
void SplitLongestEdges(const Piece<N>& whole, double limit2, int maxLevel,
                       std::vector<std::pair<Piece<N>, int>>& stack, Visit&& visit) {
  auto length2 = [](const std::array<double, N>& u, const std::array<double, N>& v) {
    double sum = 0;
    for (std::size_t k = 0; k < N; ++k) sum += (v[k] - u[k]) * (v[k] - u[k]);
    return sum;
  };
  auto mid = [](const std::array<double, N>& u, const std::array<double, N>& v) {
    std::array<double, N> m;
    for (std::size_t k = 0; k < N; ++k) m[k] = 0.5 * (u[k] + v[k]);
    return m;
  };
  // The half that the stack order would take next is kept in hand instead of pushed: the same
  // order, one copy less per split.
  stack.clear();
  Piece<N> p = whole;
  int level = 0;
  for (;;) {
    const double ab = length2(p.a, p.b), bc = length2(p.b, p.c), ca = length2(p.c, p.a);
    const double longest = std::max({ab, bc, ca});
    if (longest <= limit2 || level >= maxLevel) {
      visit(p, level);
      if (stack.empty()) return;
      p = stack.back().first;
      level = stack.back().second;
      stack.pop_back();
      continue;
    }
    ++level;
    if (longest == ab) {
      const auto m = mid(p.a, p.b);
      stack.push_back({{p.a, m, p.c}, level});
      p.a = m;
    } else if (longest == bc) {
      const auto m = mid(p.b, p.c);
      stack.push_back({{p.a, p.b, m}, level});
      p.b = m;
    } else {
      const auto m = mid(p.c, p.a);
      stack.push_back({{p.a, p.b, m}, level});
      p = {m, p.b, p.c};
    }
  }
}

// Centroid of a piece.
template <std::size_t N>
std::array<double, N> Centroid(const Piece<N>& p) {
  std::array<double, N> m;
  for (std::size_t k = 0; k < N; ++k) m[k] = (p.a[k] + p.b[k] + p.c[k]) / 3.0;
  return m;
}

}  // namespace varnex::descriptors::detail
