#include "platform/descriptors/detail/PreparedSurface.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <new>

#include "platform/math/TAVMathPoint.h"
#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVSceneTriangles.h"

namespace varnex::descriptors::detail {
namespace {

// -0 and +0 compare equal but differ in their bits; one form keeps sorting and output exact.
float Clean(double value) {
  return static_cast<float>(value) + 0.0f;
}

// Rounds to single precision and keeps the triangle when the rounded corners are still usable
// (a double beyond the float range becomes infinite there and is left out).
void PushIfUsable(const double corners[9], std::vector<Triangle>& out) {
  Triangle t;
  double rounded[9];
  for (int i = 0; i < 9; ++i) {
    t.v[i] = Clean(corners[i]);
    rounded[i] = t.v[i];
  }
  // Both tests: rounding can turn a degenerate triangle into a sliver that looks proper.
  if (IsUsable(corners) && IsUsable(rounded)) out.push_back(t);
}

inline bool Less(const Triangle& a, const Triangle& b) {
  for (int i = 0; i < 9; ++i) {
    if (a.v[i] != b.v[i]) return a.v[i] < b.v[i];
  }
  return false;
}

// Rotates the corner list to start at its lexicographically smallest corner; the cyclic order
// (and so the orientation) stays.
void RotateToSmallest(Triangle& t) {
  auto corner = [&](int i) {
    return std::array<float, 3>{t.v[3 * i], t.v[3 * i + 1], t.v[3 * i + 2]};
  };
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (corner(i) < corner(best)) best = i;
  }
  if (best == 0) return;
  Triangle r;
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) r.v[3 * i + c] = t.v[3 * ((i + best) % 3) + c];
  }
  t = r;
}

double TriangleArea(const double p[9]) {
  const double e1[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
  const double e2[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
  const double cx = e1[1] * e2[2] - e1[2] * e2[1];
  const double cy = e1[2] * e2[0] - e1[0] * e2[2];
  const double cz = e1[0] * e2[1] - e1[1] * e2[0];
  return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

void Widen(const Triangle& t, double p[9]) {
  for (int i = 0; i < 9; ++i) p[i] = t.v[i];
}

// Eigenvalues closer than this fraction of the largest one count as equal.
constexpr double kEqualEigen = 0.02;

// Turns the plane of axes p and q (q = normal x p) about its normal so that the first angular
// harmonic k >= 3 of the surface that stands out, c_k = integral of (x_p + i x_q)^k dA, is real
// and positive. That fixes the plane's axes up to a turn by 2 pi / k, the part's own symmetry when
// the lower harmonics vanish. The integral is taken over pieces of the triangles no longer than a
// quarter of the RMS radius, each at its centroid. Without any such harmonic (a disk, a cylinder)
// the plane is left as it is: every turn of it looks the same.
void AlignPlane(std::vector<Triangle>& triangles, int p, int q, PreparedSurface& s) {
  constexpr int kLowest = 3, kHighest = 8;
  std::complex<double> harmonic[kHighest + 1] = {};
  double size[kHighest + 1] = {};
  struct Piece {
    double a[2], b[2], c[2];
  };
  std::vector<std::pair<Piece, int>> work;
  constexpr double kLimit2 = 0.25 * 0.25;
  for (const Triangle& t : triangles) {
    double area = 0;
    {
      double e1[3], e2[3];
      for (int k = 0; k < 3; ++k) {
        e1[k] = double{t.v[3 + k]} - t.v[k];
        e2[k] = double{t.v[6 + k]} - t.v[k];
      }
      const double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2],
                   cz = e1[0] * e2[1] - e1[1] * e2[0];
      area = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    }
    // Pieces in the plane's coordinates, splitting the longest projected edge; each piece carries
    // its share of the triangle's true area.
    work.push_back(
        {Piece{{t.v[p], t.v[q]}, {t.v[3 + p], t.v[3 + q]}, {t.v[6 + p], t.v[6 + q]}}, 0});
    while (!work.empty()) {
      const auto [piece, level] = work.back();
      work.pop_back();
      auto len2 = [](const double* u, const double* v) {
        return (u[0] - v[0]) * (u[0] - v[0]) + (u[1] - v[1]) * (u[1] - v[1]);
      };
      const double ab = len2(piece.a, piece.b), bc = len2(piece.b, piece.c),
                   ca = len2(piece.c, piece.a);
      const double longest = std::max({ab, bc, ca});
      if (longest <= kLimit2 || level >= 24) {
        const std::complex<double> z((piece.a[0] + piece.b[0] + piece.c[0]) / 3.0,
                                     (piece.a[1] + piece.b[1] + piece.c[1]) / 3.0);
        const double w = std::ldexp(area, -level);
        std::complex<double> power = z * z;
        for (int k = kLowest; k <= kHighest; ++k) {
          power *= z;
          harmonic[k] += w * power;
          size[k] += w * std::abs(power);
        }
        continue;
      }
      auto mid = [](const double* u, const double* v, double* m) {
        m[0] = 0.5 * (u[0] + v[0]);
        m[1] = 0.5 * (u[1] + v[1]);
      };
      Piece one = piece, two = piece;
      if (longest == ab) {
        mid(piece.a, piece.b, one.b);
        mid(piece.a, piece.b, two.a);
      } else if (longest == bc) {
        mid(piece.b, piece.c, one.c);
        mid(piece.b, piece.c, two.b);
      } else {
        mid(piece.c, piece.a, one.c);
        mid(piece.c, piece.a, two.a);
      }
      work.push_back({one, level + 1});
      work.push_back({two, level + 1});
    }
  }
  int order = 0;
  for (int k = kLowest; k <= kHighest && order == 0; ++k) {
    if (size[k] > 0 && std::abs(harmonic[k]) > 0.01 * size[k]) order = k;
  }
  if (order == 0) return;
  const double angle = std::arg(harmonic[order]) / order;
  const double co = std::cos(angle), si = std::sin(angle);
  s.lo[p] = s.lo[q] = std::numeric_limits<double>::infinity();
  s.hi[p] = s.hi[q] = -std::numeric_limits<double>::infinity();
  for (Triangle& t : triangles) {
    for (int i = 0; i < 3; ++i) {
      const double x = t.v[3 * i + p], y = t.v[3 * i + q];
      const double xp = co * x + si * y, yq = -si * x + co * y;
      t.v[3 * i + p] = Clean(xp);
      t.v[3 * i + q] = Clean(yq);
      s.lo[p] = std::min(s.lo[p], double{t.v[3 * i + p]});
      s.hi[p] = std::max(s.hi[p], double{t.v[3 * i + p]});
      s.lo[q] = std::min(s.lo[q], double{t.v[3 * i + q]});
      s.hi[q] = std::max(s.hi[q], double{t.v[3 * i + q]});
    }
  }
  for (int i = 0; i < 3; ++i) {
    const double ep = s.axes[3 * p + i], eq = s.axes[3 * q + i];
    s.axes[3 * p + i] = co * ep + si * eq;
    s.axes[3 * q + i] = -si * ep + co * eq;
  }
}

}  // namespace

bool IsUsable(const double p[9]) {
  double longest = 0;
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(p[i])) return false;
  }
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3;
    double len = 0;
    for (int c = 0; c < 3; ++c) {
      const double d = p[3 * b + c] - p[3 * a + c];
      len += d * d;
    }
    longest = std::max(longest, len);
  }
  const double area = TriangleArea(p);
  // Zero area, or an area lost in the rounding of its own corners: nothing to measure there.
  return std::isfinite(area) && area > 0 && area > 1e-12 * longest;
}

void GatherTriangles(std::span<const double> xyz, std::vector<Triangle>& out) {
  for (std::size_t i = 0; i + 9 <= xyz.size(); i += 9) PushIfUsable(xyz.data() + i, out);
}

bool GatherTriangles(const TAVRep* rep, std::vector<Triangle>& out) {
  if (rep == nullptr) return true;
  try {
    out.reserve(out.size() + TAVSceneTriangles::Count(rep));
    // The triangles of TAVSceneTriangles::Collect (same walk, same placements), but keeping
    // single-precision corners of usable triangles only: a quarter of Collect's memory.
    TAVSceneTriangles::ForEachMesh(
        rep, [&out](const TAV3DMeshRep& mesh, const TAVSceneTriangles::Placement& placement) {
          const std::vector<std::uint32_t>& idx = mesh.GetIndices();
          for (std::size_t t = 0; t + 3 <= idx.size(); t += 3) {
            double corners[9];
            for (int c = 0; c < 3; ++c) {
              TAVSceneTriangles::PlaceVertex(mesh, idx[t + c], placement, corners + 3 * c);
            }
            PushIfUsable(corners, out);
          }
        });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool PrepareSurface(std::vector<Triangle> triangles, PreparedSurface& out) {
  if (triangles.empty() || triangles.size() > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  for (Triangle& t : triangles) RotateToSmallest(t);
  std::sort(triangles.begin(), triangles.end(),
            [](const Triangle& a, const Triangle& b) { return Less(a, b); });
  const std::size_t n = triangles.size();

  // Every sum below runs in canonical order: the same set gives the same bits.
  // First pass: area, centroid and second moments, about the middle of the bounding box so that a
  // part far from the origin loses no precision.
  double ref[3], bmin[3], bmax[3];
  for (int k = 0; k < 3; ++k) {
    bmin[k] = std::numeric_limits<double>::infinity();
    bmax[k] = -bmin[k];
  }
  for (const Triangle& t : triangles) {
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        bmin[k] = std::min(bmin[k], double{t.v[3 * i + k]});
        bmax[k] = std::max(bmax[k], double{t.v[3 * i + k]});
      }
    }
  }
  for (int k = 0; k < 3; ++k) ref[k] = 0.5 * (bmin[k] + bmax[k]);
  double p[9];
  double area = 0;
  double first[3] = {0, 0, 0};
  double second[6] = {0, 0, 0, 0, 0, 0};  // xx, yy, zz, xy, xz, yz
  for (std::size_t i = 0; i < n; ++i) {
    Widen(triangles[i], p);
    for (int j = 0; j < 9; ++j) p[j] -= ref[j % 3];
    const double a = TriangleArea(p);
    area += a;
    double sum[3];
    for (int k = 0; k < 3; ++k) sum[k] = p[k] + p[3 + k] + p[6 + k];
    for (int k = 0; k < 3; ++k) first[k] += a * sum[k];
    // Exact integral of x x^T over the triangle: area / 12 (sum of v v^T + s s^T).
    auto moment = [&](int u, int v) {
      return p[u] * p[v] + p[3 + u] * p[3 + v] + p[6 + u] * p[6 + v] + sum[u] * sum[v];
    };
    second[0] += a * moment(0, 0);
    second[1] += a * moment(1, 1);
    second[2] += a * moment(2, 2);
    second[3] += a * moment(0, 1);
    second[4] += a * moment(0, 2);
    second[5] += a * moment(1, 2);
  }
  if (!(area > 0) || !std::isfinite(area)) return false;
  double mean[3];  // centroid relative to ref
  for (int k = 0; k < 3; ++k) mean[k] = first[k] / (3.0 * area);
  Eigen::Matrix3d cov;
  const int pairIndex[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  for (int u = 0; u < 3; ++u) {
    for (int v = 0; v < 3; ++v) {
      cov(u, v) = second[pairIndex[u][v]] / (12.0 * area) - mean[u] * mean[v];
    }
  }
  const double c[3] = {ref[0] + mean[0], ref[1] + mean[1], ref[2] + mean[2]};
  const double scale = std::sqrt(cov.trace());
  if (!(scale > 0) || !std::isfinite(scale)) return false;

  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(cov);
  if (solver.info() != Eigen::Success) return false;
  double axis[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) axis[k][i] = solver.eigenvectors()(i, 2 - k);  // decreasing
  }

  // Second pass: into the eigenvector frame (signs still open), with the third moments along each
  // axis integrated exactly (h3 of the corner values times area / 10), the box and the volume.
  PreparedSurface s;
  s.lo = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::infinity()};
  s.hi = {-s.lo[0], -s.lo[1], -s.lo[2]};
  double m3[3] = {0, 0, 0};
  double volume = 0;
  for (std::size_t t = 0; t < n; ++t) {
    Triangle& tri = triangles[t];
    Widen(tri, p);
    const double a = TriangleArea(p);
    double q[9];
    for (int i = 0; i < 3; ++i) {
      const double d[3] = {p[3 * i] - c[0], p[3 * i + 1] - c[1], p[3 * i + 2] - c[2]};
      double r2 = 0;
      for (int k = 0; k < 3; ++k) {
        const double x = (axis[k][0] * d[0] + axis[k][1] * d[1] + axis[k][2] * d[2]) / scale;
        q[3 * i + k] = x;
        s.lo[k] = std::min(s.lo[k], x);
        s.hi[k] = std::max(s.hi[k], x);
        r2 += x * x;
      }
      s.maxRadius = std::max(s.maxRadius, r2);
    }
    for (int k = 0; k < 3; ++k) {
      const double f0 = q[k], f1 = q[3 + k], f2 = q[6 + k];
      const double sum = f0 + f1 + f2;
      m3[k] += a * ((f0 * f0 + f1 * f1 + f2 * f2) * sum + f0 * f1 * f2);
    }
    volume += q[0] * (q[4] * q[8] - q[5] * q[7]) - q[1] * (q[3] * q[8] - q[5] * q[6]) +
              q[2] * (q[3] * q[7] - q[4] * q[6]);
    for (int i = 0; i < 9; ++i) tri.v[i] = Clean(q[i]);
  }
  s.maxRadius = std::sqrt(s.maxRadius);

  // A pair of (nearly) equal eigenvalues leaves the axes of that plane to rounding: a flange or a
  // gear would turn with its tessellation. Such a plane is oriented by the surface's angular
  // harmonics instead (see AlignPlane).
  const double l0 = solver.eigenvalues()(2), l1 = solver.eigenvalues()(1),
               l2 = solver.eigenvalues()(0);
  const bool equal01 = l0 - l1 <= kEqualEigen * l0, equal12 = l1 - l2 <= kEqualEigen * l0;
  int planeP = -1, planeQ = -1, normal = -1;
  if (equal01 != equal12) {
    planeP = equal01 ? 0 : 1;
    planeQ = equal01 ? 1 : 2;
    normal = equal01 ? 2 : 0;
  }
  bool flip[3] = {false, false, false};
  int derived = 2;
  if (normal >= 0) {
    // The normal points to its positive third moment; the plane takes the frame's handedness.
    flip[normal] = m3[normal] < 0;
    derived = planeQ;
  } else {
    // Signs: the two axes with the larger skew point to their positive third moment; the weakest
    // one, the least reliable to orient, follows from them so that the frame is right-handed.
    for (int k = 1; k >= 0; --k) {
      if (std::fabs(m3[k]) < std::fabs(m3[derived])) derived = k;
    }
    for (int k = 0; k < 3; ++k) {
      if (k != derived) flip[k] = m3[k] < 0;
    }
  }
  Eigen::Matrix3d frame;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) frame(k, i) = flip[k] ? -axis[k][i] : axis[k][i];
  }
  flip[derived] = frame.determinant() < 0;
  // Negation is exact: flipping the stored coordinates equals computing them with flipped axes.
  if (flip[0] || flip[1] || flip[2]) {
    for (Triangle& tri : triangles) {
      for (int i = 0; i < 9; ++i) {
        if (flip[i % 3]) tri.v[i] = -tri.v[i] + 0.0f;
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (flip[k]) {
      const double lo = s.lo[k];
      s.lo[k] = -s.hi[k];
      s.hi[k] = -lo;
    }
    for (int i = 0; i < 3; ++i) s.axes[3 * k + i] = flip[k] ? -axis[k][i] : axis[k][i];
  }
  // AlignPlane turns the stored axes with the triangles: nothing may write them after it.
  if (normal >= 0) AlignPlane(triangles, planeP, planeQ, s);
  s.area = area;
  s.scale = scale;
  s.mirrorAxis = derived;
  for (int k = 0; k < 3; ++k) s.centroid[k] = c[k];
  s.volume = std::fabs(volume) / 6.0 * scale * scale * scale;
  for (int k = 0; k < 3; ++k) s.extents[k] = (s.hi[k] - s.lo[k]) * scale;

  s.triangles = std::move(triangles);
  out = std::move(s);
  return true;
}

}  // namespace varnex::descriptors::detail
