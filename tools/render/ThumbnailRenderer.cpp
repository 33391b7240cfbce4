#include "tools/render/ThumbnailRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "platform/scene/TAVSceneTriangles.h"
#include "tools/render/PngWriter.h"
#include "tools/render/PrincipalView.h"

namespace {

// Samples per pixel along each side: the picture is drawn larger and averaged down, which
// smooths the edges of faces and lines.
constexpr int kSupersample = 2;
// The view in the principal frame (largest spread along x, smallest along z): the viewer looks
// from (1, -1, 1), z stays up. Rows are the screen's right, up and towards-the-viewer axes.
constexpr double kRight[3] = {0.70710678118654752, 0.70710678118654752, 0};
constexpr double kUp[3] = {-0.40824829046386302, 0.40824829046386302, 0.81649658092772603};
constexpr double kToward[3] = {0.57735026918962576, -0.57735026918962576, 0.57735026918962576};
// Light from the upper left and a little from the front (screen axes), unit length.
constexpr double kLight[3] = {-0.57735026918962576, 0.57735026918962576, 0.57735026918962576};
constexpr float kAmbient = 0.28f;
constexpr float kDiffuse = 0.62f;
constexpr float kFacing = 0.10f;  // faces turned to the viewer are a little lighter
constexpr float kEdgeGrey = 40.0f;
constexpr float kBackgroundGrey = 255.0f;
// Neighbouring samples of different faces meet at a line when their normals are further apart
// than this angle (about 35 degrees) or their depths do not continue each other's planes.
constexpr float kCreaseCos = 0.82f;
constexpr float kDepthGap = 1.5f;  // in samples

struct Face {
  float nx, ny, nz;  // unit normal in screen axes, turned to the viewer
  float dzdx, dzdy;  // depth slope per sample
  float grey;        // shade, 0..255
};

// Corners are snapped to 1/256 of a sample, so that the inside test is exact integer arithmetic:
// two triangles sharing an edge agree on every sample along it (no gaps, no drift along a row),
// and the same corners give the same samples whatever the compiler makes of the code.
constexpr int kSnapBits = 8;
constexpr std::int64_t kSnap = std::int64_t{1} << kSnapBits;
// Rows at least this many samples wide are first narrowed to the triangle's span; narrower ones
// are tested sample by sample (most triangles of a fine mesh cover a few samples).
constexpr int kNarrowFrom = 8;

// v rounded to the nearest multiple of 1 / kSnap, in those units (v well inside the range).
std::int64_t snap(double v) {
  const double t = v * kSnap + 0.5;
  const auto i = static_cast<std::int64_t>(t);
  return i > t ? i - 1 : i;
}

// floor(a / b) for b > 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A grey or alpha level (0..255) rounded to the nearest byte value.
int roundByte(float v) {
  return static_cast<int>(v + 0.5f);
}

bool finite9(const double* t) {
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(t[i])) return false;
  }
  return true;
}

double dot3(const double* a, const PrincipalView::Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Narrows [from, to] (from == base) to about where e + step * (x - base) is not negative,
// keeping a sample of slack on each cut side; false when no sample is left. Only a shortcut:
// the exact test decides each sample. Inlined: it runs three times per wide row.
[[gnu::always_inline]] inline bool clipSpan(std::int64_t e, std::int64_t step, int base, int& from,
                                            int& to) {
  const double width = to - base + 1;
  if (step > 0) {
    if (e < 0) {
      const double k = std::min(double(-e) / double(step), width);
      from = std::max(from, base + static_cast<int>(k) - 1);
    }
  } else if (step < 0) {
    if (e < 0) return false;
    const double k = std::min(double(e) / double(-step), width);
    to = std::min(to, base + static_cast<int>(k) + 1);
  } else if (e < 0) {
    return false;
  }
  return from <= to;
}

class Rasteriser {
 public:
  // Clears the buffers (kept by the caller, so that their memory serves the next picture too).
  Rasteriser(int side, std::vector<float>& depth, std::vector<int>& face)
      : side_(side), depth_(depth), face_(face) {
    depth_.assign(std::size_t(side) * side, -std::numeric_limits<float>::infinity());
    face_.assign(std::size_t(side) * side, -1);
  }

  // Draws the triangle of screen corners s (x right, y down, z towards the viewer, in samples,
  // x and y inside the square); true when it is the nearest at a sample so far. A sample on an
  // edge belongs to both faces and the nearer wins.
  bool draw(const double s[3][3], int faceIndex) {
    std::int64_t X[3], Y[3];
    for (int k = 0; k < 3; ++k) X[k] = snap(s[k][0]), Y[k] = snap(s[k][1]);
    const std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return false;
    // Samples whose centres (x + 1/2, y + 1/2) lie in the bounding box.
    constexpr std::int64_t half = kSnap / 2;
    const int x0 = static_cast<int>(
        std::max<std::int64_t>(0, floorDiv(std::min({X[0], X[1], X[2]}) - half - 1, kSnap) + 1));
    const int x1 = static_cast<int>(
        std::min<std::int64_t>(side_ - 1, floorDiv(std::max({X[0], X[1], X[2]}) - half, kSnap)));
    const int y0 = static_cast<int>(
        std::max<std::int64_t>(0, floorDiv(std::min({Y[0], Y[1], Y[2]}) - half - 1, kSnap) + 1));
    const int y1 = static_cast<int>(
        std::min<std::int64_t>(side_ - 1, floorDiv(std::max({Y[0], Y[1], Y[2]}) - half, kSnap)));
    if (x0 > x1 || y0 > y1) return false;
    // Edge functions at the first sample's centre, and their steps along a row and a column,
    // signed so that the inside is where all three are not negative; they sum to |area|.
    const std::int64_t sign = area > 0 ? 1 : -1;
    const std::int64_t px = x0 * kSnap + half, py = y0 * kSnap + half;
    std::int64_t e0 = sign * ((X[1] - px) * (Y[2] - py) - (X[2] - px) * (Y[1] - py));
    std::int64_t e1 = sign * ((X[2] - px) * (Y[0] - py) - (X[0] - px) * (Y[2] - py));
    std::int64_t e2 = sign * ((X[0] - px) * (Y[1] - py) - (X[1] - px) * (Y[0] - py));
    const std::int64_t ax0 = sign * kSnap * (Y[1] - Y[2]), ay0 = sign * kSnap * (X[2] - X[1]);
    const std::int64_t ax1 = sign * kSnap * (Y[2] - Y[0]), ay1 = sign * kSnap * (X[0] - X[2]);
    const std::int64_t ax2 = sign * kSnap * (Y[0] - Y[1]), ay2 = sign * kSnap * (X[1] - X[0]);
    // Depth from the weights e1 / |area| and e2 / |area| of corners 1 and 2.
    const double inv = 1.0 / static_cast<double>(sign * area);
    const double z0 = s[0][2], dz1 = (s[1][2] - s[0][2]) * inv, dz2 = (s[2][2] - s[0][2]) * inv;
    const bool wide = x1 - x0 + 1 >= kNarrowFrom;
    bool nearest = false;
    for (int y = y0; y <= y1; ++y, e0 += ay0, e1 += ay1, e2 += ay2) {
      int from = x0, to = x1;
      if (wide && (!clipSpan(e0, ax0, x0, from, to) || !clipSpan(e1, ax1, x0, from, to) ||
                   !clipSpan(e2, ax2, x0, from, to))) {
        continue;
      }
      const std::int64_t skip = from - x0;
      std::int64_t w0 = e0 + ax0 * skip, w1 = e1 + ax1 * skip, w2 = e2 + ax2 * skip;
      float* depth = depth_.data() + std::size_t(y) * side_;
      int* face = face_.data() + std::size_t(y) * side_;
      for (int x = from; x <= to; ++x, w0 += ax0, w1 += ax1, w2 += ax2) {
        if ((w0 | w1 | w2) < 0) continue;
        const auto z =
            static_cast<float>(z0 + static_cast<double>(w1) * dz1 + static_cast<double>(w2) * dz2);
        if (z > depth[x]) {
          depth[x] = z;
          face[x] = faceIndex;
          nearest = true;
        }
      }
    }
    return nearest;
  }

  int side() const { return side_; }
  float depth(std::size_t at) const { return depth_[at]; }
  int face(std::size_t at) const { return face_[at]; }

 private:
  int side_;
  std::vector<float>& depth_;
  std::vector<int>& face_;
};

// True when the samples of faces fa != fb at a and b (b one step of (dx, dy) from a) lie on
// either side of a line. Callers test fa == fb themselves: that is most samples, and cheap.
[[gnu::always_inline]] inline bool edgeBetween(const Rasteriser& r,
                                               const std::vector<ThumbnailRenderer::Face>& faces,
                                               int fa, int fb, std::size_t a, std::size_t b, int dx,
                                               int dy) {
  if (fa < 0 || fb < 0) return true;  // silhouette
  const ThumbnailRenderer::Face& A = faces[fa];
  const ThumbnailRenderer::Face& B = faces[fb];
  if (A.nx * B.nx + A.ny * B.ny + A.nz * B.nz < kCreaseCos) return true;
  // One face hides the other unless either plane, continued, meets the other sample.
  const float za = r.depth(a), zb = r.depth(b);
  const float fromA = std::fabs(za + A.dzdx * dx + A.dzdy * dy - zb);
  const float fromB = std::fabs(zb - B.dzdx * dx - B.dzdy * dy - za);
  return std::min(fromA, fromB) > kDepthGap;
}

}  // namespace

std::optional<ThumbnailImage> ThumbnailRenderer::render(const TAVRep& rep,
                                                        const ThumbnailOptions& options) {
  std::vector<double>& xyz = corners_;
  std::vector<Face>& faces = faces_;
  PrincipalView& frame = frame_;
  if (options.size < ThumbnailOptions::kMinSize || options.size > ThumbnailOptions::kMaxSize) {
    throw std::invalid_argument("thumbnail size out of range");
  }
  xyz.clear();
  TAVSceneTriangles::Collect(&rep, xyz);
  if (!frame.compute(xyz)) return std::nullopt;

  // Screen coordinates of every finite triangle, before fitting: right, up, towards the viewer.
  // They take the place of the corners (a triangle's are read before they are overwritten).
  const std::size_t count = xyz.size() / 9;
  std::size_t kept = 0;
  double lo[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  double hi[2] = {-lo[0], -lo[1]};
  for (std::size_t t = 0; t < count; ++t) {
    const double* p = xyz.data() + 9 * t;
    if (!finite9(p)) continue;
    double s[9];
    for (int k = 0; k < 3; ++k) {
      const PrincipalView::Vec3 q = frame.toFrame(p + 3 * k);
      s[3 * k] = dot3(kRight, q), s[3 * k + 1] = dot3(kUp, q), s[3 * k + 2] = dot3(kToward, q);
      for (int i = 0; i < 2; ++i) {
        lo[i] = std::min(lo[i], s[3 * k + i]), hi[i] = std::max(hi[i], s[3 * k + i]);
      }
    }
    std::copy(s, s + 9, xyz.data() + 9 * kept++);
  }
  xyz.resize(9 * kept);
  const std::vector<double>& screen = xyz;
  const double extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  if (!(extent > 0) || !std::isfinite(extent)) return std::nullopt;

  // Fit the part into the square with a margin, centred, y pointing down.
  const int side = options.size * kSupersample;
  const double margin = std::max(2.0, options.size / 32.0) * kSupersample;
  const double scale = (side - 2 * margin) / extent;
  const double cx = 0.5 * (lo[0] + hi[0]), cy = 0.5 * (lo[1] + hi[1]);
  Rasteriser raster(side, depth_, face_);
  faces.clear();
  for (std::size_t t = 0; 9 * t < screen.size(); ++t) {
    double s[3][3];
    for (int k = 0; k < 3; ++k) {
      const double* v = screen.data() + 9 * t + 3 * k;
      s[k][0] = 0.5 * side + (v[0] - cx) * scale;
      s[k][1] = 0.5 * side - (v[1] - cy) * scale;
      s[k][2] = v[2] * scale;
    }
    // Normal in right-up-toward axes (flip y back from the pixel rows).
    const double e1[3] = {s[1][0] - s[0][0], s[0][1] - s[1][1], s[1][2] - s[0][2]};
    const double e2[3] = {s[2][0] - s[0][0], s[0][1] - s[2][1], s[2][2] - s[0][2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    if (!(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0)) continue;
    // The face's shading is only worked out when some sample shows it.
    const int faceIndex = static_cast<int>(faces.size());
    if (!raster.draw(s, faceIndex)) continue;
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Meshes need not be oriented consistently: every face is seen from its front.
    const double sign = n[2] < 0 ? -1.0 : 1.0;
    for (double& c : n) c *= sign / length;
    ThumbnailRenderer::Face face{};
    face.nx = static_cast<float>(n[0]);
    face.ny = static_cast<float>(n[1]);
    face.nz = static_cast<float>(n[2]);
    // z = z0 - (nx dx + ny dy_up) / nz; pixel rows go down, so dy_up = -dy.
    const double nz = std::max(n[2], 1e-6);
    face.dzdx = static_cast<float>(-n[0] / nz);
    face.dzdy = static_cast<float>(n[1] / nz);
    const double lit = std::max(0.0, n[0] * kLight[0] + n[1] * kLight[1] + n[2] * kLight[2]);
    face.grey =
        255.0f * std::min(1.0f, kAmbient + kDiffuse * static_cast<float>(lit) + kFacing * face.nz);
    faces.push_back(face);
  }

  // One pass over the sample rows: a sample is inked where a line runs along any of its four
  // sides (a silhouette is drawn just outside the part as well, so that it is as thick as a
  // crease), else shaded by its face; a row is final once its lines to the row below are found,
  // and is then added into its pixels. Only two rows of ink marks are kept.
  ThumbnailImage image;
  image.width = image.height = options.size;
  image.pixels.resize(2 * std::size_t(options.size) * options.size);
  constexpr int kPerPixel = kSupersample * kSupersample;
  inkRows_.assign(2 * std::size_t(side), 0);
  std::uint8_t* inkHere = inkRows_.data();
  std::uint8_t* inkBelow = inkHere + side;
  // Per pixel of the current pixel row: sum of all samples, of the covered ones, their count.
  sums_.assign(3 * std::size_t(options.size), 0.0f);
  float* all = sums_.data();
  float* drawn = all + options.size;
  float* hits = drawn + options.size;
  for (int y = 0; y < side; ++y) {
    const std::size_t row = std::size_t(y) * side;
    const bool last = y + 1 == side;
    for (int x = 0; x < side; ++x) {
      const std::size_t at = row + x;
      const int here = raster.face(at);
      if (x + 1 < side) {
        const int right = raster.face(at + 1);
        if (here != right && edgeBetween(raster, faces, here, right, at, at + 1, 1, 0)) {
          inkHere[x] = inkHere[x + 1] = 1;
        }
      }
      if (!last) {
        const int below = raster.face(at + side);
        if (here != below && edgeBetween(raster, faces, here, below, at, at + side, 0, 1)) {
          inkHere[x] = inkBelow[x] = 1;
        }
      }
    }
    for (int x = 0; x < side; ++x) {
      const int f = raster.face(row + x);
      const bool inked = inkHere[x] != 0;
      const float g = inked ? kEdgeGrey : f >= 0 ? faces[f].grey : kBackgroundGrey;
      const int px = x / kSupersample;
      all[px] += g;
      if (inked || f >= 0) drawn[px] += g, hits[px] += 1;
    }
    std::fill(inkHere, inkHere + side, std::uint8_t{0});
    std::swap(inkHere, inkBelow);
    if (y % kSupersample != kSupersample - 1) continue;
    // Average each pixel's samples; with a transparent background the covered share is alpha.
    std::uint8_t* out = image.pixels.data() + 2 * std::size_t(y / kSupersample) * options.size;
    for (int px = 0; px < options.size; ++px, out += 2) {
      const int count = static_cast<int>(hits[px]);
      if (options.transparent) {
        out[0] = static_cast<std::uint8_t>(count ? roundByte(drawn[px] / count) : 255);
        out[1] = static_cast<std::uint8_t>(roundByte(255.0f * count / kPerPixel));
      } else {
        out[0] = static_cast<std::uint8_t>(roundByte(all[px] / kPerPixel));
        out[1] = 255;
      }
    }
    std::fill(sums_.begin(), sums_.end(), 0.0f);
  }
  return image;
}

std::vector<unsigned char> ThumbnailRenderer::renderPng(const TAVRep& rep,
                                                        const ThumbnailOptions& options) {
  std::optional<ThumbnailImage> image = render(rep, options);
  if (!image) return {};
  return PngWriter::encode(*image);
}

std::vector<unsigned char> renderThumbnailPng(const TAVRep& rep, const ThumbnailOptions& options) {
  return ThumbnailRenderer().renderPng(rep, options);
}
