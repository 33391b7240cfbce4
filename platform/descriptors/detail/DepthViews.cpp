#include "platform/descriptors/detail/DepthViews.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <utility>

namespace varnex::descriptors::detail {
namespace {

// A triangle whose projection spans less than this (twice its area, in square pixels) is seen
// edge-on.
constexpr double kEdgeOn = 1e-12;

// A turn by an angle about axis n, applied to each corner as it is rendered (a turned copy of
// the triangles would double the largest block of memory). Corners are rounded to single
// precision after the turn, as stored corners are.
struct Turn {
  int n = 2;
  double co = 1, si = 0;

  Triangle Apply(const Triangle& t) const {
    Triangle out = t;
    const int p = (n + 1) % 3, q = (n + 2) % 3;
    for (int i = 0; i < 3; ++i) {
      const double x = t.v[3 * i + p], y = t.v[3 * i + q];
      out.v[3 * i + p] = static_cast<float>(co * x - si * y) + 0.0f;
      out.v[3 * i + q] = static_cast<float>(si * x + co * y) + 0.0f;
    }
    return out;
  }
};

// The box of the turned triangles.
void TurnedBox(const std::vector<Triangle>& triangles, const Turn& turn, std::array<double, 3>& lo,
               std::array<double, 3>& hi) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  lo = {kInf, kInf, kInf};
  hi = {-kInf, -kInf, -kInf};
  for (const Triangle& original : triangles) {
    const Triangle t = turn.Apply(original);
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], double{t.v[3 * i + k]});
        hi[k] = std::max(hi[k], double{t.v[3 * i + k]});
      }
    }
  }
}

DepthImages Render(const std::vector<Triangle>& triangles, const std::array<double, 3>& lo,
                   const std::array<double, 3>& hi, int resolution, int supersample,
                   const Turn* turn);

// A tenth: at full size the two ratios outweighed the spectra in the L1 distance (on labelled
// parts they cost more retrieval precision than they gave).
constexpr double kExtentShare = 0.1;

// Where each view of a derived image set comes from: a view of the plain images, flipped or not
// along its image axes a and b (reflections and half turns only move and flip views).
struct ViewMap {
  std::array<int, 6> source{0, 1, 2, 3, 4, 5};
  std::array<bool, 6> flipA{}, flipB{};
};

// The map of MirrorDepthImages applied after map.
ViewMap MirrorMap(const ViewMap& map, int axis) {
  ViewMap out;
  for (int k = 0; k < 3; ++k) {
    for (int side = 0; side < 2; ++side) {
      const int from = 2 * k + (k == axis ? 1 - side : side);
      const int to = 2 * k + side;
      out.source[to] = map.source[from];
      out.flipA[to] = map.flipA[from] != ((k + 1) % 3 == axis);
      out.flipB[to] = map.flipB[from] != ((k + 2) % 3 == axis);
    }
  }
  return out;
}

// The DFT magnitudes of the plain views on the half plane (u, v) with u > 0 or (u = 0, v >= 0),
// |u| + |v| <= radius + rings, and the ring sums: every derived image set's spectrum reads them.
struct Spectra {
  int radius = 0, rings = 0, f = 0;
  std::array<std::vector<double>, 6> magnitude;  // (u, v) at u * (2 f + 1) + v + f
  std::array<std::vector<double>, 6> ring;
};

Spectra ViewSpectra(const DepthImages& images, int radius, int rings) {
  Spectra out;
  const int r = images.resolution;
  const int f = radius + rings;
  out.radius = radius;
  out.rings = rings;
  out.f = f;
  // twiddle[(u + f) * r + x] = exp(-2 pi i u x / r)
  std::vector<std::complex<double>> twiddle(static_cast<std::size_t>(2 * f + 1) * r);
  for (int u = -f; u <= f; ++u) {
    for (int x = 0; x < r; ++x) {
      // Reduced index keeps the angle small and exact for every u.
      const long long m = ((static_cast<long long>(u) * x) % r + r) % r;
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(m) / r;
      twiddle[static_cast<std::size_t>(u + f) * r + x] = {std::cos(angle), std::sin(angle)};
    }
  }
  std::vector<std::complex<double>> rows(static_cast<std::size_t>(r) * (2 * f + 1));
  std::vector<std::complex<double>> sums(static_cast<std::size_t>(f + 1) * (2 * f + 1));
  std::vector<std::complex<double>> column(static_cast<std::size_t>(f + 1));
  const double norm = 1.0 / (static_cast<double>(r) * r);
  for (int view = 0; view < 6; ++view) {
    const std::vector<float>& image = images.views[view];
    std::vector<double>& magnitude = out.magnitude[view];
    std::vector<double>& ring = out.ring[view];
    magnitude.assign(static_cast<std::size_t>(f + 1) * (2 * f + 1), 0.0);
    ring.assign(static_cast<std::size_t>(rings), 0.0);
    // rows[a][v] = sum over b of I(a, b) exp(-2 pi i v b / r). Four frequencies at a time: each
    // sum still adds over b in order, but four independent sums keep the adder busy.
    const int nv = 2 * f + 1;
    for (int a = 0; a < r; ++a) {
      const float* row = &image[static_cast<std::size_t>(a) * r];
      std::complex<double>* out = &rows[static_cast<std::size_t>(a) * nv];
      int v = 0;
      for (; v + 4 <= nv; v += 4) {
        std::complex<double> s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        const std::complex<double>* t0 = &twiddle[static_cast<std::size_t>(v) * r];
        const std::complex<double>* t1 = t0 + r;
        const std::complex<double>* t2 = t1 + r;
        const std::complex<double>* t3 = t2 + r;
        for (int b = 0; b < r; ++b) {
          const double x = static_cast<double>(row[b]);
          s0 += x * t0[b];
          s1 += x * t1[b];
          s2 += x * t2[b];
          s3 += x * t3[b];
        }
        out[v] = s0;
        out[v + 1] = s1;
        out[v + 2] = s2;
        out[v + 3] = s3;
      }
      for (; v < nv; ++v) {
        std::complex<double> sum = 0;
        const std::complex<double>* tw = &twiddle[static_cast<std::size_t>(v) * r];
        for (int b = 0; b < r; ++b) sum += static_cast<double>(row[b]) * tw[b];
        out[v] = sum;
      }
    }
    // Then over a for every (u, v) kept, all u of one v together (each sum in order of a); the
    // magnitudes and ring sums follow below in the order (u, v).
    for (int v = -f; v <= f; ++v) {
      const int u0 = v < 0 ? 1 : 0, u1 = f - std::abs(v);
      for (int u = u0; u <= u1; ++u) column[static_cast<std::size_t>(u)] = 0;
      for (int a = 0; a < r; ++a) {
        const std::complex<double> x = rows[static_cast<std::size_t>(a) * nv + (v + f)];
        for (int u = u0; u <= u1; ++u)
          column[static_cast<std::size_t>(u)] +=
              x * twiddle[static_cast<std::size_t>(u + f) * r + a];
      }
      for (int u = u0; u <= u1; ++u)
        sums[static_cast<std::size_t>(u) * nv + (v + f)] = column[static_cast<std::size_t>(u)];
    }
    for (int u = 0; u <= f; ++u) {
      for (int v = -f; v <= f; ++v) {
        const int k = std::abs(u) + std::abs(v);
        if (k > f || (u == 0 && v < 0)) continue;
        const double value = std::abs(sums[static_cast<std::size_t>(u) * nv + (v + f)]) * norm;
        magnitude[static_cast<std::size_t>(u) * (2 * f + 1) + (v + f)] = value;
        if (k > radius) ring[static_cast<std::size_t>(k - radius - 1)] += value;
      }
    }
  }
  return out;
}

// The values of the image set that map derives from the plain views, per axis k (the views
// +k and -k): each view's magnitudes with |u| + |v| <= separate, then the sums of the two views'
// magnitudes with separate < |u| + |v| <= radius, then the sums of the two views' ring sums.
// Opposite views share their silhouette (only the depth differs), so past the lowest
// frequencies one value serves both. A flip along one image axis takes |F(u, v)| to |F(u, -v)|
// (a real image has |F(-u, -v)| = |F(u, v)|), a flip along both changes nothing, and the ring
// sums do not see a flip.
std::vector<float> SpectrumOf(const Spectra& spectra, const ViewMap& map, int separate) {
  const int f = spectra.f;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(SpectrumSize(spectra.radius, spectra.rings, separate)));
  auto magnitude = [&](int view, int u, int v) {
    const bool odd = map.flipA[view] != map.flipB[view];
    const int w = odd && u > 0 ? -v : v;
    return spectra.magnitude[map.source[view]][static_cast<std::size_t>(u) * (2 * f + 1) + (w + f)];
  };
  // (u, v) on the half plane with lo < |u| + |v| <= hi, in order of u, then v.
  auto each = [&](int lo, int hi, auto&& add) {
    for (int u = 0; u <= hi; ++u) {
      for (int v = -hi; v <= hi; ++v) {
        const int k = std::abs(u) + std::abs(v);
        if (k <= lo || k > hi || (u == 0 && v < 0)) continue;
        add(u, v);
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    const int plus = 2 * k, minus = 2 * k + 1;
    for (int view : {plus, minus}) {
      each(-1, separate,
           [&](int u, int v) { out.push_back(static_cast<float>(magnitude(view, u, v))); });
    }
    each(separate, spectra.radius, [&](int u, int v) {
      out.push_back(static_cast<float>(magnitude(plus, u, v) + magnitude(minus, u, v)));
    });
    const std::vector<double>& ringPlus = spectra.ring[map.source[plus]];
    const std::vector<double>& ringMinus = spectra.ring[map.source[minus]];
    for (std::size_t i = 0; i < ringPlus.size(); ++i)
      out.push_back(static_cast<float>(ringPlus[i] + ringMinus[i]));
  }
  return out;
}

// Adds weight times the spectrum and the extent ratios of the images (scaled by kExtentShare).
void AddValues(const std::vector<float>& spectrum, const std::array<double, 3>& extents,
               double weight, std::vector<double>& sum) {
  sum.resize(spectrum.size() + 2, 0.0);
  for (std::size_t i = 0; i < spectrum.size(); ++i) sum[i] += weight * spectrum[i];
  const double largest = std::max({extents[0], extents[1], extents[2]});
  for (int k = 1; k < 3; ++k)
    sum[spectrum.size() + k - 1] +=
        weight * (largest > 0 ? kExtentShare * extents[k] / largest : 0.0);
}

// The values of images (plain, and mirrored through mirrorAxis), blended over the half turns by
// their weights (the frame itself at 0, a half turn about axis j at 1 + j), each sum scaled by
// share. The half turns and the mirror image only move and flip views, so the plain views'
// spectra are taken once and read for each of them.
void AddBlended(const DepthImages& images, const std::array<double, 3>& extents, int radius,
                int rings, int separate, int mirrorAxis, const std::array<double, 4>& weights,
                double share, std::array<std::vector<double>, 2>& sums) {
  const Spectra spectra = ViewSpectra(images, radius, rings);
  for (int g = 0; g < 4; ++g) {
    if (!(weights[g] > 0)) continue;
    const int j = g - 1;
    const ViewMap map =
        g == 0 ? ViewMap{} : MirrorMap(MirrorMap(ViewMap{}, (j + 1) % 3), (j + 2) % 3);
    AddValues(SpectrumOf(spectra, map, separate), extents, share * weights[g], sums[0]);
    AddValues(SpectrumOf(spectra, MirrorMap(map, mirrorAxis), separate), extents,
              share * weights[g], sums[1]);
  }
}

}  // namespace

DepthImages RenderDepthImages(const PreparedSurface& surface, int resolution, int supersample) {
  return Render(surface.triangles, surface.lo, surface.hi, resolution, supersample, nullptr);
}

namespace {

DepthImages Render(const std::vector<Triangle>& triangles, const std::array<double, 3>& lo,
                   const std::array<double, 3>& hi, int resolution, int supersample,
                   const Turn* turn) {
  DepthImages images;
  if (resolution < 1 || supersample < 1) return images;
  images.resolution = resolution;
  const int ss = supersample;
  const int r = resolution * ss;  // sub-pixels a side
  const std::size_t out = static_cast<std::size_t>(resolution) * resolution;
  const std::size_t pixels = static_cast<std::size_t>(r) * static_cast<std::size_t>(r);
  double edge = 0;
  std::array<double, 3> centre{};
  for (int k = 0; k < 3; ++k) {
    edge = std::max(edge, hi[k] - lo[k]);
    centre[k] = 0.5 * (lo[k] + hi[k]);
  }
  if (!(edge > 0)) {
    for (auto& view : images.views) view.assign(out, 0.0f);
    return images;
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();

  for (int k = 0; k < 3; ++k) {
    const int ia = (k + 1) % 3, ib = (k + 2) % 3;
    std::vector<double> top(pixels, -kInf), bottom(pixels, kInf);
    // Each view frames its own two extents, so the end view of a long part fills its image
    // whatever the length: a row of 3 and a row of 30 of one profile look alike from there.
    const double side = std::max(hi[ia] - lo[ia], hi[ib] - lo[ib]);
    const double frame = side > 0 ? side : edge;
    const double pixel = frame / r;
    const double a0 = centre[ia] - 0.5 * frame, b0 = centre[ib] - 0.5 * frame;
    for (const Triangle& stored : triangles) {
      const Triangle t = turn ? turn->Apply(stored) : stored;
      // Corners in pixel units: pixel centre (i, j) sits at (i, j).
      double pa[3], pb[3], pz[3];
      for (int c = 0; c < 3; ++c) {
        pa[c] = (t.v[3 * c + ia] - a0) / pixel - 0.5;
        pb[c] = (t.v[3 * c + ib] - b0) / pixel - 0.5;
        pz[c] = t.v[3 * c + k];
      }
      const double amin = std::max(0.0, std::ceil(std::min({pa[0], pa[1], pa[2]})));
      const double amax = std::min(r - 1.0, std::floor(std::max({pa[0], pa[1], pa[2]})));
      if (amin > amax) continue;
      const double bmin = std::max(0.0, std::ceil(std::min({pb[0], pb[1], pb[2]})));
      const double bmax = std::min(r - 1.0, std::floor(std::max({pb[0], pb[1], pb[2]})));
      if (bmin > bmax) continue;
      const double det = (pa[1] - pa[0]) * (pb[2] - pb[0]) - (pa[2] - pa[0]) * (pb[1] - pb[0]);
      if (!(std::fabs(det) > kEdgeOn)) continue;  // seen edge-on: its neighbours show the depth
      for (int i = static_cast<int>(amin); i <= static_cast<int>(amax); ++i) {
        for (int j = static_cast<int>(bmin); j <= static_cast<int>(bmax); ++j) {
          const double l1 = ((i - pa[0]) * (pb[2] - pb[0]) - (pa[2] - pa[0]) * (j - pb[0])) / det;
          const double l2 = ((pa[1] - pa[0]) * (j - pb[0]) - (i - pa[0]) * (pb[1] - pb[0])) / det;
          const double l0 = 1.0 - l1 - l2;
          if (l0 < 0 || l1 < 0 || l2 < 0) continue;
          const double z = l0 * pz[0] + l1 * pz[1] + l2 * pz[2];
          const std::size_t at = static_cast<std::size_t>(i) * r + j;
          top[at] = std::max(top[at], z);
          bottom[at] = std::min(bottom[at], z);
        }
      }
    }
    // Depth over the box's own extent along the view, so a flat part's relief shows in full.
    const double depthRange = hi[k] - lo[k] > 0 ? hi[k] - lo[k] : edge;
    const double z0 = centre[k] - 0.5 * depthRange, z1 = centre[k] + 0.5 * depthRange;
    std::vector<float>& plus = images.views[2 * k];
    std::vector<float>& minus = images.views[2 * k + 1];
    plus.assign(out, 0.0f);
    minus.assign(out, 0.0f);
    const double share = 1.0 / (static_cast<double>(ss) * ss);
    for (int i = 0; i < resolution; ++i) {
      for (int j = 0; j < resolution; ++j) {
        double up = 0, down = 0;
        for (int si = 0; si < ss; ++si) {
          for (int sj = 0; sj < ss; ++sj) {
            const std::size_t at = static_cast<std::size_t>(i * ss + si) * r + (j * ss + sj);
            if (top[at] == -kInf) continue;
            up += std::clamp((top[at] - z0) / depthRange, 0.0, 1.0);
            down += std::clamp((z1 - bottom[at]) / depthRange, 0.0, 1.0);
          }
        }
        plus[static_cast<std::size_t>(i) * resolution + j] = static_cast<float>(up * share);
        minus[static_cast<std::size_t>(i) * resolution + j] = static_cast<float>(down * share);
      }
    }
  }
  return images;
}

}  // namespace

DepthImages MirrorDepthImages(const DepthImages& images, int axis) {
  DepthImages out;
  out.resolution = images.resolution;
  const int r = images.resolution;
  for (int k = 0; k < 3; ++k) {
    for (int side = 0; side < 2; ++side) {
      const std::vector<float>& from = images.views[2 * k + (k == axis ? 1 - side : side)];
      std::vector<float>& to = out.views[2 * k + side];
      to.resize(from.size());
      const bool flipA = (k + 1) % 3 == axis, flipB = (k + 2) % 3 == axis;
      for (int i = 0; i < r; ++i) {
        for (int j = 0; j < r; ++j) {
          const int si = flipA ? r - 1 - i : i, sj = flipB ? r - 1 - j : j;
          to[static_cast<std::size_t>(i) * r + j] = from[static_cast<std::size_t>(si) * r + sj];
        }
      }
    }
  }
  return out;
}

int SpectrumSize(int radius, int rings, int separate) {
  if (radius < 0 || rings < 0) return 0;
  const int apart = std::clamp(separate < 0 ? radius : separate, 0, radius);
  auto count = [](int r) { return r * r + r + 1; };
  return 3 * (2 * count(apart) + count(radius) - count(apart) + rings);
}

std::vector<float> ViewSpectrum(const DepthImages& images, int radius, int rings, int separate) {
  if (images.resolution < 1 || radius < 0 || rings < 0) return {};
  const int apart = std::clamp(separate < 0 ? radius : separate, 0, radius);
  return SpectrumOf(ViewSpectra(images, radius, rings), ViewMap{}, apart);
}

DepthImages TurnedHalfDepthImages(const DepthImages& images, int axis) {
  return MirrorDepthImages(MirrorDepthImages(images, (axis + 1) % 3), (axis + 2) % 3);
}

DepthImages QuarterTurnDepthImages(const DepthImages& images, int axis) {
  DepthImages out;
  out.resolution = images.resolution;
  const int r = images.resolution;
  const int n = axis, p = (n + 1) % 3, q = (n + 2) % 3;
  // (p, q) -> (-q, p): each turned pixel (i, j) reads (from view, row, column) of the original.
  auto fill = [&](int to, int from, auto&& source) {
    std::vector<float>& dst = out.views[to];
    const std::vector<float>& src = images.views[from];
    dst.resize(src.size());
    for (int i = 0; i < r; ++i) {
      for (int j = 0; j < r; ++j) {
        const auto [si, sj] = source(i, j);
        dst[static_cast<std::size_t>(i) * r + j] = src[static_cast<std::size_t>(si) * r + sj];
      }
    }
  };
  using Index = std::pair<int, int>;
  // Along the normal the image turns; the +p face of the turned surface is the -q face, and its
  // +q face the +p face.
  for (int side = 0; side < 2; ++side) {
    fill(2 * n + side, 2 * n + side, [&](int i, int j) { return Index{j, r - 1 - i}; });
    fill(2 * p + side, 2 * q + 1 - side, [&](int i, int j) { return Index{j, i}; });
    fill(2 * q + side, 2 * p + side, [&](int i, int j) { return Index{r - 1 - j, i}; });
  }
  return out;
}

std::array<std::vector<float>, 2> ViewValues(const PreparedSurface& surface,
                                             const DepthImages& images, int supersample, int radius,
                                             int rings, int separate) {
  if (images.resolution < 1 || radius < 0 || rings < 0) return {};
  separate = std::clamp(separate < 0 ? radius : separate, 0, radius);
  const std::array<double, 4> weights = FrameWeights(surface);
  const double free = std::clamp(surface.planeShare, 0.0, 1.0);
  std::array<std::vector<double>, 2> sums;
  if (free < 1) {
    AddBlended(images, surface.extents, radius, rings, separate, surface.mirrorAxis, weights,
               1 - free, sums);
  }
  if (free > 0) {
    // Over the turns about the normal, a half turn about it is one of the turns: only the half
    // turns about a plane axis (one stands for both) stay apart.
    const int n = surface.planeNormal, p = (n + 1) % 3, q = (n + 2) % 3;
    std::array<double, 4> merged{};
    merged[0] = weights[0] + weights[1 + n];
    merged[1 + p] = weights[1 + p] + weights[1 + q];
    static_assert(kFreePlaneTurns == 8, "one render and its quarter turns, twice");
    const double share = free / kFreePlaneTurns;
    // A quarter turn about the normal maps the views onto each other (each view's square frame
    // and depth range follow the box's extents, which the turn only swaps), so each render stands
    // for four turns: the plain images and one render turned by an eighth give all eight.
    const std::array<double, 3>& ext = surface.extents;
    std::array<double, 3> swapped = ext;
    std::swap(swapped[p], swapped[q]);
    DepthImages turned = images;
    for (int quarter = 0; quarter < 4; ++quarter) {
      if (quarter > 0) turned = QuarterTurnDepthImages(turned, n);
      AddBlended(turned, quarter % 2 ? swapped : ext, radius, rings, separate, surface.mirrorAxis,
                 merged, share, sums);
    }
    const double angle = 2.0 * std::numbers::pi / kFreePlaneTurns;
    const Turn turn{n, std::cos(angle), std::sin(angle)};
    std::array<double, 3> lo, hi, extents;
    TurnedBox(surface.triangles, turn, lo, hi);
    for (int k = 0; k < 3; ++k) extents[k] = hi[k] - lo[k];
    std::array<double, 3> extentsSwapped = extents;
    std::swap(extentsSwapped[p], extentsSwapped[q]);
    turned = Render(surface.triangles, lo, hi, images.resolution, supersample, &turn);
    for (int quarter = 0; quarter < 4; ++quarter) {
      if (quarter > 0) turned = QuarterTurnDepthImages(turned, n);
      AddBlended(turned, quarter % 2 ? extentsSwapped : extents, radius, rings, separate,
                 surface.mirrorAxis, merged, share, sums);
    }
  }
  std::array<std::vector<float>, 2> out;
  for (int v = 0; v < 2; ++v) out[v].assign(sums[v].begin(), sums[v].end());
  return out;
}

}  // namespace varnex::descriptors::detail
