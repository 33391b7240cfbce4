#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace varnex::descriptors::detail {

// Area of the triangle a, b, c (three coordinates each): half the length of (b - a) x (c - a).
double TriangleArea(const double* a, const double* b, const double* c);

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
  stack.clear();
  stack.push_back({whole, 0});
  while (!stack.empty()) {
    const auto [p, level] = stack.back();
    stack.pop_back();
    const double ab = length2(p.a, p.b), bc = length2(p.b, p.c), ca = length2(p.c, p.a);
    const double longest = std::max({ab, bc, ca});
    if (longest <= limit2 || level >= maxLevel) {
      visit(p, level);
      continue;
    }
    if (longest == ab) {
      const auto m = mid(p.a, p.b);
      stack.push_back({{p.a, m, p.c}, level + 1});
      stack.push_back({{m, p.b, p.c}, level + 1});
    } else if (longest == bc) {
      const auto m = mid(p.b, p.c);
      stack.push_back({{p.a, p.b, m}, level + 1});
      stack.push_back({{p.a, m, p.c}, level + 1});
    } else {
      const auto m = mid(p.c, p.a);
      stack.push_back({{p.a, p.b, m}, level + 1});
      stack.push_back({{m, p.b, p.c}, level + 1});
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
