/*
 * Builds small closed solids as triangle soups, transforms them, and turns a soup into a mesh.
 * Most solids are lists of grid cells skinned by Cells; the round ones come from Cylinder, and
 * both generators emit their squares through Quad. The transforms return a new soup and leave
 * their argument alone, so they can be chained. Corner order is the shared rule: counter-clockwise
 * seen from outside, which later steps have to preserve.
 */
#include "DescriptorTestParts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <set>

#include "platform/scene/TAV3DMeshRep.h"

namespace descriptor_test {
namespace {

// The corners must run round the square counter-clockwise as seen from outside. The cut along a-c
// gives abc and acd, which both keep that direction.
void Quad(Soup& s, const std::array<double, 3>& a, const std::array<double, 3>& b,
          const std::array<double, 3>& c, const std::array<double, 3>& d) {
  for (const auto* p : {&a, &b, &c, &a, &c, &d}) s.insert(s.end(), p->begin(), p->end());
}

// The rotation (from a random unit quaternion) and shift (each coordinate in [-50, 50)) of seed.
void Motion(std::uint64_t seed, double r[9], double t[3]) {
  // The order of draws matters: the rotation takes its numbers first and the shift follows from
  // the same generator, so Rotated and Moved agree on the rotation for equal seeds. The standard
  // leaves the distribution algorithms open, so another library may give another pose for the same
  // seed.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  double q[4];
  double norm = 0;
  for (double& v : q) {
    v = normal(rng);
    norm += v * v;
  }
  norm = std::sqrt(norm);
  for (double& v : q) v /= norm;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  // Row-major, as Apply reads it: entry (row, column) is at 3 * row + column.
  const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                       2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                       2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
  std::copy(m, m + 9, r);
  std::uniform_real_distribution<double> shift(-50, 50);
  for (int k = 0; k < 3; ++k) t[k] = shift(rng);
}

// p -> scale * R p + t.
Soup Apply(const Soup& soup, const double r[9], double scale, std::array<double, 3> t) {
  Soup out(soup.size());
  for (std::size_t i = 0; i + 3 <= soup.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      out[i + k] =
          scale * (r[3 * k] * soup[i] + r[3 * k + 1] * soup[i + 1] + r[3 * k + 2] * soup[i + 2]) +
          t[k];
    }
  }
  return out;
}

}  // namespace

Soup Cells(const std::vector<Cell>& cells, std::array<double, 3> size) {
  // The set drops duplicate cells and sorts them, so the output does not depend on the order or
  // repetition of the input.
  const std::set<Cell> filled(cells.begin(), cells.end());
  Soup s;
  for (const Cell& c : filled) {
    for (int axis = 0; axis < 3; ++axis) {
      for (int side = 0; side < 2; ++side) {
        Cell n = c;
        n[axis] += side == 0 ? -1 : 1;
        // A face between two filled cells is inside the solid and is left out from both sides. Two
        // cubes side by side give 12 - 2 = 10 squares, or 20 triangles.
        if (filled.count(n)) continue;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        auto corner = [&](int du, int dv) {
          std::array<double, 3> p{};
          p[axis] = (c[axis] + side) * size[axis];
          p[u] = (c[u] + du) * size[u];
          p[v] = (c[v] + dv) * size[v];
          return p;
        };
        // (u, v, axis) is right-handed: counter-clockwise in (u, v) faces +axis.
        if (side == 1) {
          Quad(s, corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1));
        } else {
          Quad(s, corner(0, 0), corner(0, 1), corner(1, 1), corner(1, 0));
        }
      }
    }
  }
  return s;
}

Soup Box(double x, double y, double z, int n) {
  std::vector<Cell> cells;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) cells.push_back({i, j, k});
    }
  }
  // Cells inside the block emit nothing, so 6 * n * n squares remain: n = 2 gives 24 squares, or
  // 48 triangles.
  return Cells(cells, {x / n, y / n, z / n});
}

Soup Cylinder(double radius, double height, int segments) {
  Soup s;
  for (int i = 0; i < segments; ++i) {
    const double a0 = 2 * std::numbers::pi * i / segments;
    // The same expression gives a0 of the next step, so neighbouring side panels meet in identical
    // corners.
    const double a1 = 2 * std::numbers::pi * (i + 1) / segments;
    const std::array<double, 3> b0{radius * std::cos(a0), radius * std::sin(a0), 0};
    const std::array<double, 3> b1{radius * std::cos(a1), radius * std::sin(a1), 0};
    const std::array<double, 3> t0{b0[0], b0[1], height}, t1{b1[0], b1[1], height};
    Quad(s, b0, b1, t1, t0);
    // The bottom fan runs centre, b1, b0 to face -z; the top fan below runs the other way round to
    // face +z.
    for (const auto& p : {std::array<double, 3>{0, 0, 0}, b1, b0})
      s.insert(s.end(), p.begin(), p.end());
    for (const auto& p : {std::array<double, 3>{0, 0, height}, t0, t1}) {
      s.insert(s.end(), p.begin(), p.end());
    }
  }
  return s;
}

Soup LShape() {
  std::vector<Cell> cells;
  for (int i = 0; i < 6; ++i) cells.push_back({i, 0, 0});
  for (int j = 1; j < 4; ++j) cells.push_back({0, j, 0});
  // Loops over a copy, because push_back on the vector being iterated could reallocate it and
  // invalidate the iterators.
  for (Cell c : std::vector<Cell>(cells)) cells.push_back({c[0], c[1], 1});
  return Cells(cells);
}

Soup Bracket() {
  std::vector<Cell> cells;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 5; ++j) {
      const bool hole = (j == 2) && (i == 2 || i == 5);
      if (!hole) cells.push_back({i, j, 0});
    }
  }
  for (int j = 0; j < 5; ++j) {
    // Starts at 1 because the base already fills layer 0 of this column.
    for (int k = 1; k < 4; ++k) cells.push_back({0, j, k});
  }
  return Cells(cells);
}

Soup Tripod() {
  std::vector<Cell> cells{{0, 0, 0}};
  for (int i = 1; i <= 5; ++i) cells.push_back({i, 0, 0});
  for (int j = 1; j <= 3; ++j) cells.push_back({0, j, 0});
  for (int k = 1; k <= 2; ++k) cells.push_back({0, 0, k});
  return Cells(cells);
}

Soup Connector() {
  std::vector<Cell> cells;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) cells.push_back({i, j, k});
    }
  }
  // Each bump cell lies just outside the bar, in turn on its +y, -y, +z and -z sides, and Cells
  // drops the faces where it touches the bar.
  for (const Cell& bump : {Cell{3, 4, 0}, Cell{4, 4, 1}, Cell{13, -1, 2}, Cell{22, 1, 4},
                           Cell{22, 2, 4}, Cell{26, 0, -1}, Cell{27, 0, -1}}) {
    cells.push_back(bump);
  }
  return Cells(cells, {0.5, 0.5, 0.65});
}

Soup ThreeArms(double arm, double width, double height, double hubRadius, double hubHeight) {
  // The arm starts at half the hub radius, inside the hub, and is centred on y = 0. The
  // overlapping solids are not merged: the soup keeps every shell whole, including the faces
  // buried in the hub.
  const Soup one = Shifted(Box(arm, width, height, 2), {0.5 * hubRadius, -0.5 * width, 0});
  Soup s = Cylinder(hubRadius, hubHeight, 12);
  for (int k = 0; k < 3; ++k) {
    const Soup turned = TurnedAbout(one, 2, 2 * std::numbers::pi * k / 3);
    s.insert(s.end(), turned.begin(), turned.end());
  }
  return s;
}

Soup ZeroSkewRow() {
  std::vector<Cell> cells{{0, 0, 1}};
  // The sums are -10 - 4 - 2 + 7 + 9 = 0 and -1000 - 64 - 8 + 343 + 729 = 0. The raised cube at x
  // = 0 adds nothing to either, so changing one position breaks the balance.
  for (int x : {-10, -4, -2, 7, 9}) cells.push_back({x, 0, 0});
  return Cells(cells);
}

// The product of the factors must be positive for the faces to stay outward, since corner order is
// not changed here.
Soup Stretched(const Soup& soup, std::array<double, 3> factors) {
  Soup out(soup);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] *= factors[i % 3];
  return out;
}

Soup TurnedAbout(const Soup& soup, int axis, double angle) {
  double r[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Taking p and q cyclically after axis makes a positive angle turn p towards q: for axis 2, a
  // quarter turn takes +x to +y.
  const int p = (axis + 1) % 3, q = (axis + 2) % 3;
  const double c = std::cos(angle), s = std::sin(angle);
  r[3 * axis + axis] = 1;
  r[3 * p + p] = c;
  r[3 * p + q] = -s;
  r[3 * q + p] = s;
  r[3 * q + q] = c;
  return Apply(soup, r, 1.0, {0, 0, 0});
}

Soup Rotated(const Soup& soup, std::uint64_t seed) {
  double r[9], t[3];
  Motion(seed, r, t);
  return Apply(soup, r, 1.0, {0, 0, 0});
}

Soup Shifted(const Soup& soup, std::array<double, 3> t) {
  Soup out(soup);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] += t[i % 3];
  return out;
}

Soup Moved(const Soup& soup, std::uint64_t seed, double scale) {
  double r[9], t[3];
  Motion(seed, r, t);
  return Apply(soup, r, scale, {t[0], t[1], t[2]});
}

Soup Subdivided(const Soup& soup) {
  Soup out;
  for (std::size_t t = 0; t + 9 <= soup.size(); t += 9) {
    std::array<double, 3> p[3], m[3];
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) p[i][k] = soup[t + 3 * i + k];
    }
    for (int i = 0; i < 3; ++i) {
      // Midpoint i lies on the edge from corner i to the next one. Two triangles sharing an edge
      // compute the same midpoint whichever way they run along it, so a closed surface stays
      // closed.
      for (int k = 0; k < 3; ++k) m[i][k] = 0.5 * (p[i][k] + p[(i + 1) % 3][k]);
    }
    for (const auto& tri : {std::array{p[0], m[0], m[2]}, std::array{m[0], p[1], m[1]},
                            std::array{m[2], m[1], p[2]}, std::array{m[0], m[1], m[2]}}) {
      for (const auto& v : tri) out.insert(out.end(), v.begin(), v.end());
    }
  }
  return out;
}

Soup Mirrored(const Soup& soup) {
  Soup out(soup);
  for (std::size_t t = 0; t + 9 <= out.size(); t += 9) {
    for (int i = 0; i < 3; ++i) out[t + 3 * i] = -out[t + 3 * i];
    // Negating x alone would turn each triangle inside out; swapping its second and third corners
    // turns it back.
    for (int k = 0; k < 3; ++k) std::swap(out[t + 3 + k], out[t + 6 + k]);
  }
  return out;
}

Soup Shuffled(const Soup& soup, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const std::size_t n = soup.size() / 9;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  Soup out;
  out.reserve(soup.size());
  for (std::size_t t : order) {
    // Only the starting corner changes: start 1 gives corners 1, 2, 0. That is a cyclic shift, so
    // the facing is kept.
    const int start = static_cast<int>(rng() % 3);
    for (int i = 0; i < 3; ++i) {
      const std::size_t c = 9 * t + 3 * ((start + i) % 3);
      out.insert(out.end(), soup.begin() + c, soup.begin() + c + 3);
    }
  }
  return out;
}

// Sharing joins corners whose coordinates are equal after narrowing to float, with no tolerance. A
// box with n = 1 has 36 vertices unshared and 8 shared. The caller destroys the mesh, as
// GenerateOnSoup does.
TAV3DMeshRep* MakeMesh(const Soup& soup, bool shareVertices) {
  std::vector<float> positions;
  std::vector<std::uint32_t> indices;
  std::map<std::array<float, 3>, std::uint32_t> seen;
  for (std::size_t i = 0; i + 3 <= soup.size(); i += 3) {
    const std::array<float, 3> v{static_cast<float>(soup[i]), static_cast<float>(soup[i + 1]),
                                 static_cast<float>(soup[i + 2])};
    if (shareVertices) {
      auto [it, added] = seen.emplace(v, static_cast<std::uint32_t>(positions.size() / 3));
      if (added) positions.insert(positions.end(), v.begin(), v.end());
      indices.push_back(it->second);
    } else {
      indices.push_back(static_cast<std::uint32_t>(positions.size() / 3));
      positions.insert(positions.end(), v.begin(), v.end());
    }
  }
  return TAV3DMeshRep::CreateRep(positions, {}, indices);
}

// Overall scale cancels out: {1, 3} against {2, 2} compares {0.25, 0.75} with {0.5, 0.5} and gives
// 0.5. Values beyond the shorter list count in their own sum but not in the distance. A list
// summing to 0 makes the result NaN.
double NormalisedL1(const std::vector<float>& a, const std::vector<float>& b) {
  double sa = 0, sb = 0;
  for (float v : a) sa += std::fabs(v);
  for (float v : b) sb += std::fabs(v);
  double d = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    d += std::fabs(a[i] / sa - b[i] / sb);
  }
  return d;
}

}  // namespace descriptor_test
