#include "tools/render/ThumbnailRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/scene/TAV3DMeshRep.h"
#include "tools/render/RenderParts.h"

namespace {

std::uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

ThumbnailImage draw(const TAVRep& rep, ThumbnailOptions options = {}) {
  std::optional<ThumbnailImage> image = ThumbnailRenderer().render(rep, options);
  if (!image) ADD_FAILURE() << "nothing drawn";
  return image.value_or(ThumbnailImage{});
}

// Pins the whole road (frame, view, raster, shading, lines, encoder) for one part: a change of
// any of them changes the picture, which must then be looked at and this value renewed.
TEST(ThumbnailRenderer, GoldenPngOfTheBracket) {
  const auto part = RenderParts::mesh(RenderParts::bracket());
  const std::vector<unsigned char> png = renderThumbnailPng(*part, {});
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(png, renderThumbnailPng(*part, {}));
  EXPECT_EQ(fnv1a(png), 0xf738de713ad12bc0ull) << std::hex << fnv1a(png);
}

// A renderer keeps its buffers between pictures; nothing of one picture may leak into the next.
TEST(ThumbnailRenderer, ReusedRendererDrawsLikeAFreshOne) {
  const auto bracket = RenderParts::mesh(RenderParts::bracket());
  const auto box = RenderParts::mesh(PartFiles::box(30, 10, 3));
  const struct {
    const TAVRep* part;
    ThumbnailOptions options;
  } turns[] = {{bracket.get(), {200, false}},
               {box.get(), {64, true}},
               {bracket.get(), {128, false}},
               {box.get(), {128, false}}};
  ThumbnailRenderer reused;
  for (const auto& turn : turns) {
    EXPECT_EQ(reused.renderPng(*turn.part, turn.options),
              renderThumbnailPng(*turn.part, turn.options))
        << turn.options.size;
  }
}

TEST(ThumbnailRenderer, MovedCopyLooksTheSame) {
  const RenderParts::Triangles part = RenderParts::bracket();
  const ThumbnailImage original = draw(*RenderParts::mesh(part));
  const TAVMathTransformation turn =
      TAVMathTransformation::Translation(TAVMathVector(-300, 40, 7000)) *
      TAVMathTransformation::Rotation(TAVMathVector(1, 2, 3), 2.1);
  struct Case {
    const char* name;
    TAVRepPtr<TAV3DRep> rep;
  };
  Case cases[] = {
      {"quarter turn about z",
       RenderParts::mesh(RenderParts::moved(
           part, TAVMathTransformation::Rotation(TAVMathVector(0, 0, 1), M_PI / 2)))},
      {"upside down", RenderParts::mesh(RenderParts::moved(
                          part, TAVMathTransformation::Rotation(TAVMathVector(1, 0, 0), M_PI)))},
      {"turned and moved far", RenderParts::mesh(RenderParts::moved(part, turn))},
      {"placed by a bag", RenderParts::placed(part, turn)},
  };
  for (const Case& c : cases) {
    const RenderParts::Difference d = RenderParts::compare(original, draw(*c.rep));
    EXPECT_LT(d.mean, 2.0) << c.name;
    EXPECT_LT(d.farShare, 0.01) << c.name;
  }
}

// The measure above tells parts apart: a mirror image or a longer bracket is well beyond it.
TEST(ThumbnailRenderer, OtherPartsLookDifferent) {
  const ThumbnailImage original = draw(*RenderParts::mesh(RenderParts::bracket()));
  const double flip[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
  RenderParts::Triangles longer = PartFiles::lShape(60, 25, 5, 20);
  const auto block = RenderParts::moved(
      PartFiles::box(8, 6, 4), TAVMathTransformation::Translation(TAVMathVector(25, 5, 3)));
  longer.insert(longer.end(), block.begin(), block.end());
  const TAVRepPtr<TAV3DRep> others[] = {
      RenderParts::mesh(RenderParts::moved(RenderParts::bracket(),
                                           TAVMathTransformation(flip, TAVMathVector(0, 0, 0)))),
      RenderParts::mesh(longer),
  };
  for (const auto& other : others) {
    const RenderParts::Difference d = RenderParts::compare(original, draw(*other));
    EXPECT_GT(d.farShare, 0.03);
  }
}

// A box is seen from the isometric corner of its own axes as a hexagon, the outline of its eight
// corners, fitted into the square with a margin of size / 32 (at least 2) pixels: every pixel
// well inside it is covered, every pixel well outside is background, wherever the box stands.
TEST(ThumbnailRenderer, BoxCoversItsOutline) {
  const float dims[3] = {12, 4, 2};
  // Screen right and up of the view from (1, -1, 1) with z up.
  const double right[3] = {1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0};
  const double up[3] = {-1 / std::sqrt(6.0), 1 / std::sqrt(6.0), 2 / std::sqrt(6.0)};
  std::vector<std::array<double, 2>> corners;
  for (int c = 0; c < 8; ++c) {
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = (c >> i & 1 ? 0.5 : -0.5) * dims[i];
    corners.push_back({right[0] * q[0] + right[1] * q[1] + right[2] * q[2],
                       up[0] * q[0] + up[1] * q[1] + up[2] * q[2]});
  }
  const TAVMathTransformation turn = TAVMathTransformation::Translation(TAVMathVector(50, -20, 7)) *
                                     TAVMathTransformation::Rotation(TAVMathVector(2, -1, 3), 0.7);
  const auto part = RenderParts::mesh(RenderParts::moved(PartFiles::box(12, 4, 2), turn));
  for (int size : {64, 128, 200}) {
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (const auto& c : corners) {
      for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
    }
    const double margin = std::max(2.0, size / 32.0);
    const double scale = (size - 2 * margin) / std::max(hi[0] - lo[0], hi[1] - lo[1]);
    std::vector<std::array<double, 2>> pixels;  // the corners in pixels, y down
    for (const auto& c : corners) {
      pixels.push_back({size / 2.0 + (c[0] - (lo[0] + hi[0]) / 2) * scale,
                        size / 2.0 - (c[1] - (lo[1] + hi[1]) / 2) * scale});
    }
    // Distance of a point inside the outline to its nearest side, negative outside (then at
    // most the true distance): the smallest over the outline's sides, the corner pairs that
    // have every corner on one side.
    const auto inside = [&](double x, double y) {
      double d = 1e9;
      for (std::size_t a = 0; a < pixels.size(); ++a) {
        for (std::size_t b = 0; b < pixels.size(); ++b) {
          const double ex = pixels[b][0] - pixels[a][0], ey = pixels[b][1] - pixels[a][1];
          const double length = std::hypot(ex, ey);
          if (length < 1e-9) continue;
          bool side = true;
          for (const auto& p : pixels) {
            if (ex * (p[1] - pixels[a][1]) - ey * (p[0] - pixels[a][0]) < -1e-9) side = false;
          }
          if (side) d = std::min(d, (ex * (y - pixels[a][1]) - ey * (x - pixels[a][0])) / length);
        }
      }
      return d;
    };
    const ThumbnailImage image = draw(*part, {size, true});
    int wrong = 0, covered = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const double d = inside(x + 0.5, y + 0.5);
        if (d > 1.5) covered += 1, wrong += image.alpha(x, y) != 255;
        if (d < -1.5) wrong += image.alpha(x, y) != 0;
      }
    }
    EXPECT_GT(covered, size * size / 8) << "size " << size;
    EXPECT_EQ(wrong, 0) << "size " << size;
  }
}

// Faces split into many small triangles are drawn as the whole faces are: no sample along an
// edge two triangles share is lost (it would show as a line across the face), whether a row is
// narrowed to a triangle first (wide triangles) or tested sample by sample (narrow ones).
TEST(ThumbnailRenderer, SplitFacesDrawLikeWholeOnes) {
  const auto part = [](int n) {
    RenderParts::Triangles box = PartFiles::box(12, 4, 2, n);
    const auto lump = RenderParts::moved(
        PartFiles::box(1, 1, 1, n), TAVMathTransformation::Translation(TAVMathVector(11, 3, 2)));
    box.insert(box.end(), lump.begin(), lump.end());
    return RenderParts::mesh(box);
  };
  for (int size : {64, 128, 300}) {
    const ThumbnailImage whole = draw(*part(1), {size, false});
    for (int n : {3, 16, 40}) {
      const RenderParts::Difference d = RenderParts::compare(whole, draw(*part(n), {size, false}));
      EXPECT_EQ(d.farShare, 0) << "size " << size << ", faces split " << n << " times";
      EXPECT_LT(d.mean, 0.1) << "size " << size << ", faces split " << n << " times";
    }
  }
}

// The depth test, not the order of drawing, decides what is seen.
TEST(ThumbnailRenderer, TriangleOrderDoesNotMatter) {
  RenderParts::Triangles part = RenderParts::bracket();
  const ThumbnailImage forward = draw(*RenderParts::mesh(part));
  std::reverse(part.begin(), part.end());
  const RenderParts::Difference d = RenderParts::compare(forward, draw(*RenderParts::mesh(part)));
  EXPECT_LT(d.mean, 0.5);
  EXPECT_LT(d.farShare, 0.002);
}

TEST(ThumbnailRenderer, BackgroundPartAndLines) {
  const auto part = RenderParts::mesh(RenderParts::bracket());
  for (bool transparent : {false, true}) {
    for (int size : {ThumbnailOptions::kMinSize, 64, 200}) {
      const ThumbnailImage image = draw(*part, {size, transparent});
      ASSERT_EQ(image.width, size);
      ASSERT_EQ(image.height, size);
      ASSERT_EQ(image.pixels.size(), 2u * size * size);
      // Corners are background: white, opaque or not.
      for (int y : {0, size - 1}) {
        for (int x : {0, size - 1}) {
          EXPECT_EQ(image.grey(x, y), 255);
          EXPECT_EQ(image.alpha(x, y), transparent ? 0 : 255);
        }
      }
      if (size < 64) continue;
      // The part is centred and drawn in grey; coming from the left along the middle row, the
      // first pixel of the part is a dark outline.
      const int mid = size / 2;
      EXPECT_EQ(image.alpha(mid, mid), 255);
      EXPECT_LT(image.grey(mid, mid), 250);
      int x = 0;
      while (x < size && image.alpha(x, mid) == (transparent ? 0 : 255) &&
             image.grey(x, mid) == 255) {
        ++x;
      }
      ASSERT_LT(x, size);
      int darkest = 255;
      for (int k = x; k < std::min(size, x + 3); ++k)
        darkest = std::min<int>(darkest, image.grey(k, mid));
      EXPECT_LT(darkest, 120) << "size " << size;
    }
  }
}

// Light from the upper left. The box's frame is its own axes (see the principal frame's test),
// so it shows its top face up, its long side lower left and its +x end lower right: the top is
// the lightest face and the +x end, turned away from the light, the darkest.
TEST(ThumbnailRenderer, LightComesFromTheUpperLeft) {
  RenderParts::Triangles box = PartFiles::box(12, 4, 2);
  const auto lump = RenderParts::moved(PartFiles::box(1, 1, 1),
                                       TAVMathTransformation::Translation(TAVMathVector(11, 3, 2)));
  box.insert(box.end(), lump.begin(), lump.end());
  const ThumbnailImage image = draw(*RenderParts::mesh(box), {128, false});
  // Inner pixels of faces: the same grey as their four neighbours.
  struct Flat {
    int x, y, grey;
  };
  std::vector<Flat> flats;
  for (int y = 1; y < 127; ++y) {
    for (int x = 1; x < 127; ++x) {
      const int g = image.grey(x, y);
      if (g == 255 || g != image.grey(x - 1, y) || g != image.grey(x + 1, y) ||
          g != image.grey(x, y - 1) || g != image.grey(x, y + 1)) {
        continue;
      }
      flats.push_back({x, y, g});
    }
  }
  ASSERT_FALSE(flats.empty());
  int lightest = 0, darkest = 255;
  for (const Flat& f : flats)
    lightest = std::max(lightest, f.grey), darkest = std::min(darkest, f.grey);
  ASSERT_GT(lightest - darkest, 40) << "faces hardly told apart";
  double lx = 0, ly = 0, dx = 0, dy = 0;
  int ln = 0, dn = 0;
  for (const Flat& f : flats) {
    if (f.grey == lightest) lx += f.x, ly += f.y, ++ln;
    if (f.grey == darkest) dx += f.x, dy += f.y, ++dn;
  }
  EXPECT_LT(lx / ln, dx / dn);  // the lit face is left of the dark one
  EXPECT_LT(ly / ln, dy / dn);  // and above it
}

TEST(ThumbnailRenderer, NothingToDraw) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::uint32_t> one = {0, 1, 2};
  const std::vector<float> line = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  const std::vector<float> broken = {0, 0, 0, nan, 1, 0, 0, 1, 0};
  const TAVRepPtr<TAV3DRep> parts[] = {
      TAVRepPtr<TAV3DRep>(TAV3DMeshRep::CreateRep(std::span<const float>(line),
                                                  std::span<const float>(),
                                                  std::span<const std::uint32_t>())),
      TAVRepPtr<TAV3DRep>(TAV3DMeshRep::CreateRep(line, {}, one)),
      TAVRepPtr<TAV3DRep>(TAV3DMeshRep::CreateRep(broken, {}, one)),
  };
  for (const auto& part : parts) {
    ASSERT_NE(part, nullptr);
    EXPECT_FALSE(ThumbnailRenderer().render(*part, {}).has_value());
    EXPECT_TRUE(renderThumbnailPng(*part, {}).empty());
  }
}

TEST(ThumbnailRenderer, SizeOutOfRangeIsRefused) {
  const auto part = RenderParts::mesh(RenderParts::bracket());
  for (int size : {ThumbnailOptions::kMinSize - 1, 0, -5, ThumbnailOptions::kMaxSize + 1}) {
    EXPECT_THROW(ThumbnailRenderer().render(*part, {size, false}), std::invalid_argument) << size;
  }
}

}  // namespace
