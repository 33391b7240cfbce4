#include "platform/descriptors/detail/PreparedSurface.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <new>

#include "platform/descriptors/detail/SurfaceGeometry.h"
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

// Two neighbouring eigenvalues count as equal when their gap is within this fraction of the larger
// of the two. Each pair is judged on its own scale: on a long part both small eigenvalues are tiny
// against the largest one, yet far apart from each other, and their axes well defined.
constexpr double kEqualEigen = 0.02;
// A triangle whose area is below this fraction of its longest squared edge is taken as lost in
// the rounding of its own corners.
constexpr double kLeastAreaShare = 1e-12;
// Angular harmonics that may orient a plane of equal moments, lowest first.
constexpr int kLowestHarmonic = 3, kHighestHarmonic = 8;
// A harmonic stands out when its magnitude is above this share of the integral of its modulus.
constexpr double kHarmonicStandsOut = 0.01;
// The harmonics are integrated over pieces no longer than this (pose units, a quarter of the RMS
// radius), at most this many splits deep.
constexpr double kHarmonicPiece = 0.25;
constexpr int kHarmonicMaxLevel = 24;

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

double Area9(const double p[9]) {
  return TriangleArea(p, p + 3, p + 6);
}

void Widen(const Triangle& t, double p[9]) {
  for (int i = 0; i < 9; ++i) p[i] = t.v[i];
}

// Each corner list rotated to start at its smallest corner, then the triangles sorted: every sum
// below runs in this order, so the same set of triangles gives the same bits.
void CanonicalOrder(std::vector<Triangle>& triangles) {
  for (Triangle& t : triangles) RotateToSmallest(t);
  std::sort(triangles.begin(), triangles.end(),
            [](const Triangle& a, const Triangle& b) { return Less(a, b); });
  // Stacked exact copies are one face seen many times: counted once, they add no area and cost
  // nothing downstream (50k copies of one face took seconds in the cube integration).
  triangles.erase(std::unique(triangles.begin(), triangles.end(),
                              [](const Triangle& a, const Triangle& b) { return a.v == b.v; }),
                  triangles.end());
}

// Area, centroid and covariance of the surface, integrated exactly over the triangles.
struct Moments {
  double area = 0;
  std::array<double, 3> centroid{};  // model coordinates
  Eigen::Matrix3d covariance;
};

// The moments are summed about the middle of the bounding box, so that a part far from the
// origin loses no precision. False when the surface has no area.
bool SurfaceMoments(const std::vector<Triangle>& triangles, Moments& out) {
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
  for (const Triangle& t : triangles) {
    Widen(t, p);
    for (int j = 0; j < 9; ++j) p[j] -= ref[j % 3];
    const double a = Area9(p);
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
  const int pairIndex[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  for (int u = 0; u < 3; ++u) {
    for (int v = 0; v < 3; ++v) {
      out.covariance(u, v) = second[pairIndex[u][v]] / (12.0 * area) - mean[u] * mean[v];
    }
  }
  out.area = area;
  for (int k = 0; k < 3; ++k) out.centroid[k] = ref[k] + mean[k];
  return true;
}

// Principal axes by decreasing eigenvalue, signs still open.
struct Frame {
  double axis[3][3];
  double eigen[3];  // l0 >= l1 >= l2
};

bool PrincipalFrame(const Eigen::Matrix3d& covariance, Frame& out) {
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
  if (solver.info() != Eigen::Success) return false;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) out.axis[k][i] = solver.eigenvectors()(i, 2 - k);
    out.eigen[k] = solver.eigenvalues()(2 - k);
  }
  return true;
}

// Moves the triangles into the frame (lengths over scale) and fills the box and the largest
// radius of s; gives the third moment along each axis (integrated exactly: h3 of the corner
// values times area / 10, up to that factor) and six times the signed volume, pose units.
void MoveIntoFrame(std::vector<Triangle>& triangles, const std::array<double, 3>& c,
                   const Frame& frame, double scale, PreparedSurface& s, double m3[3],
                   double& volume6) {
  s.lo = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::infinity()};
  s.hi = {-s.lo[0], -s.lo[1], -s.lo[2]};
  for (int k = 0; k < 3; ++k) m3[k] = 0;
  volume6 = 0;
  double maxRadius2 = 0;
  double p[9];
  for (Triangle& tri : triangles) {
    Widen(tri, p);
    const double a = Area9(p);
    double q[9];
    for (int i = 0; i < 3; ++i) {
      const double d[3] = {p[3 * i] - c[0], p[3 * i + 1] - c[1], p[3 * i + 2] - c[2]};
      double r2 = 0;
      for (int k = 0; k < 3; ++k) {
        const double* e = frame.axis[k];
        const double x = (e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) / scale;
        q[3 * i + k] = x;
        s.lo[k] = std::min(s.lo[k], x);
        s.hi[k] = std::max(s.hi[k], x);
        r2 += x * x;
      }
      maxRadius2 = std::max(maxRadius2, r2);
    }
    for (int k = 0; k < 3; ++k) {
      const double f0 = q[k], f1 = q[3 + k], f2 = q[6 + k];
      const double sum = f0 + f1 + f2;
      m3[k] += a * ((f0 * f0 + f1 * f1 + f2 * f2) * sum + f0 * f1 * f2);
    }
    volume6 += q[0] * (q[4] * q[8] - q[5] * q[7]) - q[1] * (q[3] * q[8] - q[5] * q[6]) +
               q[2] * (q[3] * q[7] - q[4] * q[6]);
    for (int i = 0; i < 9; ++i) tri.v[i] = Clean(q[i]);
  }
  s.maxRadius = std::sqrt(maxRadius2);
}

// How the axis signs are set, and which plane (if any) is left to the angular harmonics.
struct Signs {
  bool flip[3] = {false, false, false};
  int derived = 2;  // the axis whose sign makes the frame right-handed
  int planeP = -1, planeQ = -1, normal = -1;
  // Per axis: how firmly its third moment sets its sign (0..1), or -1 when the sign does not
  // follow from its own third moment.
  double firmness[3] = {-1, -1, -1};
};

// How firmly a third moment sets an axis sign: its skewness (third moment over the second to the
// power 1.5, both per unit area) against kFirmSkew. A sign chosen on a skewness near zero would
// flip with rounding; the descriptors blend both choices by this share.
double Firmness(double m3, double area, double eigen, double scale) {
  const double second = eigen / (scale * scale);
  if (!(second > 0) || !(area > 0)) return 0;
  const double skew = std::fabs(m3) / (10.0 * area) / (second * std::sqrt(second));
  return std::isfinite(skew) ? std::min(1.0, skew / kFirmSkew) : 0;
}

// A pair of (nearly) equal eigenvalues leaves the axes of that plane to rounding: a flange or a
// gear would turn with its tessellation. Such a plane is oriented by the surface's angular
// harmonics instead (AlignPlane); its normal points to its positive third moment and the plane
// takes the frame's handedness. The threshold is sharp, but noise e in the covariance turns an
// eigenvector by about e / gap, so just above it the eigenvectors are still good to some 50 e;
// only a part whose gap lies within its own noise of the threshold may be aligned either way.
// Otherwise the two axes with the larger skew point to their positive third moment, and the weakest
// one, the least reliable to orient, follows from them.
Signs ChooseSigns(const Frame& frame, const double m3[3], double area, double scale) {
  Signs out;
  const double l0 = frame.eigen[0], l1 = frame.eigen[1], l2 = frame.eigen[2];
  const bool equal01 = l0 - l1 <= kEqualEigen * l0, equal12 = l1 - l2 <= kEqualEigen * l1;
  if (equal01 != equal12) {
    out.planeP = equal01 ? 0 : 1;
    out.planeQ = equal01 ? 1 : 2;
    out.normal = equal01 ? 2 : 0;
  }
  if (out.normal >= 0) {
    out.flip[out.normal] = m3[out.normal] < 0;
    out.derived = out.planeQ;
    out.firmness[out.normal] = Firmness(m3[out.normal], area, frame.eigen[out.normal], scale);
  } else {
    for (int k = 1; k >= 0; --k) {
      if (std::fabs(m3[k]) < std::fabs(m3[out.derived])) out.derived = k;
    }
    for (int k = 0; k < 3; ++k) {
      if (k == out.derived) continue;
      out.flip[k] = m3[k] < 0;
      out.firmness[k] = Firmness(m3[k], area, frame.eigen[k], scale);
    }
  }
  Eigen::Matrix3d oriented;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) oriented(k, i) = out.flip[k] ? -frame.axis[k][i] : frame.axis[k][i];
  }
  out.flip[out.derived] = oriented.determinant() < 0;
  return out;
}

// Applies the signs to the stored triangles, the box and the axes of s. Negation is exact:
// flipping the stored coordinates equals computing them with flipped axes.
void ApplySigns(const Signs& signs, const Frame& frame, std::vector<Triangle>& triangles,
                PreparedSurface& s) {
  const bool* flip = signs.flip;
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
    for (int i = 0; i < 3; ++i) s.axes[3 * k + i] = flip[k] ? -frame.axis[k][i] : frame.axis[k][i];
  }
}

// Turns the plane of axes p and q (q = normal x p) about its normal so that the first angular
// harmonic k >= 3 of the surface that stands out, c_k = integral of (x_p + i x_q)^k dA, is real
// and positive. That fixes the plane's axes up to a turn by 2 pi / k, the part's own symmetry when
// the lower harmonics vanish. The integral is taken over pieces of the triangles no longer than a
// quarter of the RMS radius in the plane, each at its centroid with its share of the triangle's
// true area. Without any such harmonic (a disk, a cylinder) the plane is left as it is: every
// turn of it looks the same. The box and the axes of s turn with the triangles.
void AlignPlane(std::vector<Triangle>& triangles, int p, int q, PreparedSurface& s) {
  std::complex<double> harmonic[kHighestHarmonic + 1] = {};
  double size[kHighestHarmonic + 1] = {};
  std::vector<std::pair<Piece<2>, int>> stack;
  double corners[9];
  for (const Triangle& t : triangles) {
    Widen(t, corners);
    const double area = Area9(corners);
    const Piece<2> whole{{corners[p], corners[q]},
                         {corners[3 + p], corners[3 + q]},
                         {corners[6 + p], corners[6 + q]}};
    SplitLongestEdges(whole, kHarmonicPiece * kHarmonicPiece, kHarmonicMaxLevel, stack,
                      [&](const Piece<2>& piece, int level) {
                        const std::array<double, 2> m = Centroid(piece);
                        const std::complex<double> z(m[0], m[1]);
                        const double w = std::ldexp(area, -level);
                        std::complex<double> power = z * z;
                        // |z^k| = |z|^k: one modulus per piece instead of one per order.
                        const double modulus = std::abs(z);
                        double length = modulus * modulus;
                        for (int k = kLowestHarmonic; k <= kHighestHarmonic; ++k) {
                          power *= z;
                          length *= modulus;
                          harmonic[k] += w * power;
                          size[k] += w * length;
                        }
                      });
  }
  int order = 0;
  for (int k = kLowestHarmonic; k <= kHighestHarmonic && order == 0; ++k) {
    if (size[k] > 0 && std::abs(harmonic[k]) > kHarmonicStandsOut * size[k]) order = k;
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

std::array<double, 4> FrameWeights(const PreparedSurface& surface) {
  std::array<double, 4> w{};
  double total = 0;
  for (int g = 0; g < 4; ++g) {
    double weight = 1;
    for (int k = 0; k < 3; ++k) {
      const double firm = surface.signFirmness[k];
      if (firm < 0) continue;
      const bool kept = g == 0 || g - 1 == k;  // a half turn about axis j keeps axis j only
      weight *= 0.5 * (1.0 + (kept ? firm : -firm));
    }
    w[g] = weight;
    total += weight;
  }
  for (double& x : w) x = total > 0 ? x / total : (&x == &w[0] ? 1.0 : 0.0);
  return w;
}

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
  const double area = Area9(p);
  // Zero area, or an area lost in the rounding of its own corners: nothing to measure there.
  return std::isfinite(area) && area > 0 && area > kLeastAreaShare * longest;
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
  CanonicalOrder(triangles);
  Moments moments;
  if (!SurfaceMoments(triangles, moments)) return false;
  const double scale = std::sqrt(moments.covariance.trace());
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  Frame frame;
  if (!PrincipalFrame(moments.covariance, frame)) return false;

  PreparedSurface s;
  double m3[3], volume6 = 0;
  MoveIntoFrame(triangles, moments.centroid, frame, scale, s, m3, volume6);
  const Signs signs = ChooseSigns(frame, m3, moments.area, scale);
  ApplySigns(signs, frame, triangles, s);
  // AlignPlane turns the stored axes with the triangles: nothing may write them after it.
  if (signs.normal >= 0) AlignPlane(triangles, signs.planeP, signs.planeQ, s);
  s.area = moments.area;
  s.scale = scale;
  s.mirrorAxis = signs.derived;
  s.centroid = moments.centroid;
  s.volume = std::fabs(volume6) / 6.0 * scale * scale * scale;
  for (int k = 0; k < 3; ++k) s.extents[k] = (s.hi[k] - s.lo[k]) * scale;
  for (int k = 0; k < 3; ++k) s.signFirmness[k] = signs.firmness[k];
  // The nearer-equal pair of eigenvalues names the plane that may turn freely.
  const double* l = frame.eigen;
  const double gap01 = l[0] > 0 ? (l[0] - l[1]) / l[0] : 0;
  const double gap12 = l[1] > 0 ? (l[1] - l[2]) / l[1] : 0;
  const double gap = std::min(gap01, gap12);
  s.planeNormal = gap01 <= gap12 ? 2 : 0;
  s.planeShare = std::clamp((kFreePlaneEnd - gap) / (kFreePlaneEnd - kEqualEigen), 0.0, 1.0);

  s.triangles = std::move(triangles);
  out = std::move(s);
  return true;
}

}  // namespace varnex::descriptors::detail
