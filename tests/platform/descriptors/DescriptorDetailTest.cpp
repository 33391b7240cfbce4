#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "DescriptorTestParts.h"
#include "platform/descriptors/detail/AngularRadialTransform.h"
#include "platform/descriptors/detail/DepthViews.h"
#include "platform/descriptors/detail/DescriptorParameters.h"
#include "platform/descriptors/detail/PreparedSurface.h"
#include "platform/descriptors/detail/ShapeDistributions.h"
#include "platform/descriptors/detail/SurfaceCells.h"
#include "platform/descriptors/detail/SurfaceGeometry.h"
#include "platform/descriptors/detail/ValueForms.h"
#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVSceneTriangles.h"

namespace {

using namespace varnex::descriptors::detail;
using descriptor_test::Soup;

PreparedSurface Prepare(const Soup& soup) {
  std::vector<Triangle> triangles;
  GatherTriangles(soup, triangles);
  PreparedSurface s;
  EXPECT_TRUE(PrepareSurface(std::move(triangles), s));
  return s;
}

TEST(PreparedSurfaceTest, UsableTriangles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> corners;
    bool usable;
  };
  const Case cases[] = {
      {"plain", {0, 0, 0, 1, 0, 0, 0, 1, 0}, true},
      {"tiny but proper", {0, 0, 0, 1e-20, 0, 0, 0, 1e-20, 0}, true},
      {"NaN", {0, 0, 0, 1, nan, 0, 0, 1, 0}, false},
      {"infinite", {0, 0, 0, 1, 0, 0, 0, inf, 0}, false},
      {"collinear", {0, 0, 0, 1, 1, 1, 3, 3, 3}, false},
      {"repeated corner", {1, 2, 3, 1, 2, 3, 0, 1, 0}, false},
      {"one point", {1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUsable(c.corners.data()), c.usable) << c.name;
  }
  // Beyond the single-precision range a corner becomes infinite when stored: left out.
  std::vector<Triangle> out;
  GatherTriangles(std::vector<double>{0, 0, 0, 1e300, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
                  out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(PreparedSurfaceTest, PoseFrameIsRightHandedAndOrthonormal) {
  const PreparedSurface s = Prepare(descriptor_test::Moved(descriptor_test::Tripod(), 3, 2.5));
  Eigen::Matrix3d r;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) r(k, i) = s.axes[3 * k + i];
  }
  EXPECT_TRUE((r * r.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-12));
  EXPECT_NEAR(r.determinant(), 1.0, 1e-12);
  // Pose coordinates have unit RMS radius: the surface's mean squared distance is 1.
  const WeightedPoints cells = SurfaceCells(s, 0.05);
  double sum = 0;
  for (std::size_t i = 0; i < cells.points.size(); ++i) {
    const Point3& p = cells.points[i];
    sum += cells.weights[i] * (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  }
  EXPECT_NEAR(sum, 1.0, 0.01);
}

TEST(PreparedSurfaceTest, SameSetOfTrianglesGivesTheSameBits) {
  const Soup part = descriptor_test::Bracket();
  const PreparedSurface a = Prepare(part);
  const PreparedSurface b = Prepare(descriptor_test::Shuffled(part, 42));
  ASSERT_EQ(a.triangles.size(), b.triangles.size());
  for (std::size_t i = 0; i < a.triangles.size(); ++i) {
    ASSERT_EQ(a.triangles[i].v, b.triangles[i].v) << i;
  }
  const WeightedPoints ca = SurfaceCells(a, 0.05), cb = SurfaceCells(b, 0.05);
  EXPECT_EQ(ca.points, cb.points);
  EXPECT_EQ(ca.weights, cb.weights);
  EXPECT_EQ(a.volume, b.volume);
}

TEST(PreparedSurfaceTest, MirrorImageIsTheReflectedPose) {
  const Soup part = descriptor_test::Tripod();
  const PreparedSurface a = Prepare(part);
  const PreparedSurface m =
      Prepare(descriptor_test::Moved(descriptor_test::Mirrored(part), 8, 1.7));
  ASSERT_EQ(a.mirrorAxis, m.mirrorAxis);
  const int k = a.mirrorAxis;
  for (int i = 0; i < 3; ++i) {
    const double lo = i == k ? -a.hi[i] : a.lo[i], hi = i == k ? -a.lo[i] : a.hi[i];
    EXPECT_NEAR(m.lo[i], lo, 1e-5) << i;
    EXPECT_NEAR(m.hi[i], hi, 1e-5) << i;
  }
  // The tripod is chiral: its pose is not symmetric about that plane.
  EXPECT_GT(std::fabs(a.lo[k] + a.hi[k]), 0.01);
}

// The pose of an elongated part (two small moments far apart from each other, both far below the
// largest) follows the part: shifted, its axes stay; turned, they turn with it, signs included.
TEST(PreparedSurfaceTest, ElongatedPartPoseFollowsTheMotion) {
  const Soup part = descriptor_test::Subdivided(descriptor_test::Connector());
  const PreparedSurface ref = Prepare(part);
  // Columns of the rotation of Rotated(., 31): the images of the unit vectors.
  const Soup turn = descriptor_test::Rotated({1, 0, 0, 0, 1, 0, 0, 0, 1}, 31);
  Eigen::Matrix3d r;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 3; ++i) r(i, c) = turn[3 * c + i];
  }
  struct Case {
    const char* name;
    Soup soup;
    bool turned;
  };
  const Case cases[] = {
      {"shifted by 1", descriptor_test::Shifted(part, {0.6, 0.48, 0.64}), false},
      {"shifted by 1000", descriptor_test::Shifted(part, {600, 480, 640}), false},
      {"rotated", descriptor_test::Rotated(part, 31), true},
      {"rotated and shifted by 1000",
       descriptor_test::Shifted(descriptor_test::Rotated(part, 31), {600, 480, 640}), true},
  };
  for (const Case& c : cases) {
    const PreparedSurface s = Prepare(c.soup);
    EXPECT_EQ(s.mirrorAxis, ref.mirrorAxis) << c.name;
    for (int k = 0; k < 3; ++k) {
      const Eigen::Vector3d want =
          (c.turned ? r : Eigen::Matrix3d::Identity()) * Eigen::Vector3d(&ref.axes[3 * k]);
      const Eigen::Vector3d got(&s.axes[3 * k]);
      EXPECT_LT((got - want).norm(), 1e-4) << c.name << " axis " << k;
    }
  }
}

// The stored frame must be the one the triangles were moved with: every model corner, mapped by
// (p - centroid) . axis_k / scale, lands on a pose corner. A hexagonal plate has two equal
// moments, so its plane is turned by the angular harmonics after the signs are set.
TEST(PreparedSurfaceTest, StoredFrameMapsModelCornersOntoPoseCorners) {
  struct Case {
    const char* name;
    Soup part;
  };
  const Case cases[] = {
      {"tripod, three distinct moments", descriptor_test::Moved(descriptor_test::Tripod(), 3, 2.5)},
      {"hexagonal plate, two equal moments",
       descriptor_test::Moved(descriptor_test::Cylinder(10, 2, 6), 11, 1.0)},
  };
  for (const Case& c : cases) {
    const PreparedSurface s = Prepare(c.part);
    std::vector<Point3> mapped;
    for (std::size_t i = 0; i + 3 <= c.part.size(); i += 3) {
      Point3 q{};
      for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
          q[k] += (static_cast<float>(c.part[i + j]) - s.centroid[j]) * s.axes[3 * k + j];
        }
        q[k] /= s.scale;
      }
      mapped.push_back(q);
    }
    double worst = 0;
    for (const Triangle& t : s.triangles) {
      for (int i = 0; i < 3; ++i) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Point3& q : mapped) {
          const double dx = q[0] - t.v[3 * i], dy = q[1] - t.v[3 * i + 1],
                       dz = q[2] - t.v[3 * i + 2];
          nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        worst = std::max(worst, nearest);
      }
    }
    EXPECT_LT(worst, 1e-5) << c.name;
  }
}

TEST(PreparedSurfaceTest, TreeWalkGivesCollectsUsableTriangles) {
  TAV3DBagRep* root = TAV3DBagRep::CreateRep();
  root->SetTransformation(TAVMathTransformation::Rotation(TAVMathVector(1, 2, 3), 0.7));
  TAV3DBagRep* inner = TAV3DBagRep::CreateRep();
  inner->SetTransformation(TAVMathTransformation::Translation(TAVMathVector(5, -1, 2)) *
                           TAVMathTransformation::Scaling(2.0));
  Soup withJunk = descriptor_test::LShape();
  withJunk.insert(withJunk.end(), {0, 0, 0, 1, 1, 1, 2, 2, 2});
  inner->AddChild(descriptor_test::MakeMesh(withJunk, true));
  root->AddChild(descriptor_test::MakeMesh(descriptor_test::Box(1, 2, 3)));
  root->AddChild(inner);
  std::vector<double> collected;
  TAVSceneTriangles::Collect(root, collected);
  std::vector<Triangle> expected, walked;
  GatherTriangles(collected, expected);
  ASSERT_TRUE(GatherTriangles(root, walked));
  root->Destroy();
  ASSERT_EQ(walked.size(), expected.size());
  EXPECT_EQ(walked.size(), descriptor_test::LShape().size() / 9 + 12);
  for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i].v, expected[i].v) << i;
}

// The pieces tile the triangle: their areas add up to its area, none is longer than the limit
// unless the depth limit stopped it, and each keeps the triangle's orientation.
TEST(SurfaceGeometryTest, SplitPiecesTileTheTriangle) {
  const Piece<3> whole{{0, 0, 0}, {3, 0.5, 0}, {0.2, 1, 0.4}};
  const double area = TriangleArea(whole.a.data(), whole.b.data(), whole.c.data());
  auto normal = [](const Piece<3>& p) {
    const Eigen::Vector3d a(p.a.data()), b(p.b.data()), c(p.c.data());
    return Eigen::Vector3d((b - a).cross(c - a));
  };
  const Eigen::Vector3d n = normal(whole);
  struct Case {
    double limit;
    int maxLevel;
    std::size_t pieces;  // 0: not pinned
  };
  const Case cases[] = {{10, 24, 1}, {0.3, 24, 0}, {0.3, 3, 8}};
  std::vector<std::pair<Piece<3>, int>> stack;
  for (const Case& c : cases) {
    double sum = 0, longest = 0;
    std::size_t count = 0;
    int deepest = 0;
    SplitLongestEdges(whole, c.limit * c.limit, c.maxLevel, stack,
                      [&](const Piece<3>& p, int level) {
                        sum += TriangleArea(p.a.data(), p.b.data(), p.c.data());
                        EXPECT_GT(normal(p).dot(n), 0);
                        for (const auto& [u, v] : {std::pair{p.a, p.b}, {p.b, p.c}, {p.c, p.a}}) {
                          const double d = std::hypot(u[0] - v[0], u[1] - v[1], u[2] - v[2]);
                          longest = std::max(longest, d);
                        }
                        deepest = std::max(deepest, level);
                        ++count;
                      });
    EXPECT_NEAR(sum, area, 1e-12 * area) << c.limit;
    EXPECT_LE(deepest, c.maxLevel);
    if (c.pieces != 0) {
      EXPECT_EQ(count, c.pieces) << c.limit;
    }
    if (deepest < c.maxLevel) {
      EXPECT_LE(longest, c.limit);
    }
  }
}

// The cubes must hold the surface's exact area and centroid inside each of them, whatever the
// triangles: a reference made of 2^18 small pieces per triangle, each counted at its centroid,
// agrees to its own error (below 1e-2 of a cube's share). A whole triangle or a coarse piece
// counted at one point would put up to a cube's share in the wrong cube. Moving the triangles by
// 1e-9 across the cube faces must move every weight and point by about as little: the cut areas
// follow the corners.
TEST(SurfaceCellsTest, CubesHoldTheExactAreaAndCentroidOfTheSurfaceInThem) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 9>> triangles;
  };
  const Case cases[] = {
      {"flat triangle over many cubes", {{0, 0, 0.2f, 3, 0, 0.2f, 0, 3, 0.2f}}},
      {"slanted triangle, corners on cube faces", {{0, 0, 0, 2.5f, 1, 2, -1, 2, 1}}},
      {"two sliver triangles",
       {{0.1f, 0.1f, 0.1f, 2.9f, 0.15f, 0.1f, 0.1f, 0.2f, 1.9f},
        {0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 1.9f, -1.7f, 0.3f, 0.6f}}},
  };
  constexpr double kCell = 0.5;
  auto surface = [](const std::vector<std::array<float, 9>>& triangles, float shift) {
    PreparedSurface s;
    s.lo = {1e300, 1e300, 1e300};
    s.hi = {-1e300, -1e300, -1e300};
    for (const auto& corners : triangles) {
      Triangle t;
      for (int i = 0; i < 9; ++i) t.v[i] = corners[i] + shift;
      for (int i = 0; i < 9; ++i) {
        s.lo[i % 3] = std::min(s.lo[i % 3], double{t.v[i]});
        s.hi[i % 3] = std::max(s.hi[i % 3], double{t.v[i]});
      }
      s.triangles.push_back(t);
    }
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedSurface s = surface(c.triangles, 0);
    const WeightedPoints cells = SurfaceCells(s, kCell);
    ASSERT_EQ(cells.cell, kCell);
    // Reference: area and first moment per cube from small pieces.
    std::map<std::array<long long, 3>, std::array<double, 4>> reference;
    double total = 0;
    std::vector<std::pair<Piece<3>, int>> stack;
    for (const Triangle& t : s.triangles) {
      const Piece<3> whole{
          {t.v[0], t.v[1], t.v[2]}, {t.v[3], t.v[4], t.v[5]}, {t.v[6], t.v[7], t.v[8]}};
      SplitLongestEdges(whole, 0.0, 18, stack, [&](const Piece<3>& p, int) {
        const auto m = Centroid(p);
        const double a = TriangleArea(p.a.data(), p.b.data(), p.c.data());
        std::array<long long, 3> key;
        for (int k = 0; k < 3; ++k) key[k] = static_cast<long long>(std::floor(m[k] / kCell));
        auto& r = reference[key];
        r[0] += a;
        for (int k = 0; k < 3; ++k) r[1 + k] += a * m[k];
        total += a;
      });
    }
    // Every cube that holds more than a sliver appears once, with its share and centroid.
    ASSERT_EQ(cells.points.size(), cells.weights.size());
    std::map<std::array<long long, 3>, std::size_t> found;
    for (std::size_t i = 0; i < cells.points.size(); ++i) {
      std::array<long long, 3> key;
      for (int k = 0; k < 3; ++k) {
        key[k] = static_cast<long long>(std::floor(cells.points[i][k] / kCell));
      }
      found[key] = i;
    }
    double largestShare = 0;
    for (const auto& [key, r] : reference) {
      const double share = r[0] / total;
      largestShare = std::max(largestShare, share);
      if (share < 1e-3) continue;  // a sliver's centroid may sit on a face of its cube
      ASSERT_TRUE(found.count(key)) << key[0] << " " << key[1] << " " << key[2];
      const std::size_t i = found[key];
      EXPECT_NEAR(cells.weights[i], share, 1e-2 * largestShare);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(cells.points[i][k], r[1 + k] / r[0], 1e-2 * kCell);
    }
    // The same surface moved by 1e-6 moves the cube sums by about that much, not by a piece's
    // share; a cube may gain or lose a sliver of as little weight.
    const WeightedPoints moved = SurfaceCells(surface(c.triangles, 1e-6f), kCell);
    auto byCube = [&](const WeightedPoints& w) {
      std::map<std::array<long long, 3>, std::pair<double, Point3>> out;
      for (std::size_t i = 0; i < w.points.size(); ++i) {
        std::array<long long, 3> key;
        for (int k = 0; k < 3; ++k)
          key[k] = static_cast<long long>(std::floor(w.points[i][k] / kCell));
        out[key] = {w.weights[i], w.points[i]};
      }
      return out;
    };
    auto before = byCube(cells), after = byCube(moved);
    for (const auto& [key, value] : after) before.try_emplace(key, 0.0, Point3{});
    for (const auto& [key, value] : before) {
      const auto it = after.find(key);
      const double w = it == after.end() ? 0.0 : it->second.first;
      EXPECT_NEAR(w, value.first, 1e-5);
      if (w > 1e-3 && value.first > 1e-3) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(it->second.second[k], value.second[k], 1e-5);
      }
    }
  }
}

TEST(ShapeDistributionsTest, HistogramsSumToOneAndSeeDistance) {
  // Points on the unit sphere: D1 is all at 1.
  std::vector<Point3> sphere;
  for (int i = 0; i < 500; ++i) {
    const double z = 1 - 2 * (i + 0.5) / 500, r = std::sqrt(1 - z * z), a = 2.39996 * i;
    sphere.push_back({r * std::cos(a), r * std::sin(a), z});
  }
  const int bins = 30;
  const WeightedPoints points{sphere, std::vector<double>(sphere.size(), 1.0 / 500), 0.1};
  const std::vector<float> h = ShapeDistributions(points, bins, 4000, 7);
  ASSERT_EQ(h.size(), 4u * bins);
  for (int d = 0; d < 4; ++d) {
    double sum = 0;
    for (int i = 0; i < bins; ++i) sum += h[d * bins + i];
    EXPECT_NEAR(sum, 1.0, 1e-5) << d;
  }
  // 1 lies between the centres of bins 9 and 10 of [0, 3) in 30 bins: all D1 weight there.
  EXPECT_NEAR(h[9] + h[10], 1.0, 1e-5);
  // D2 on the unit sphere never exceeds 2 (bin 15 of [0, 4) starts at 2, linear spill aside).
  double beyond = 0;
  for (int i = 16; i < bins; ++i) beyond += h[bins + i];
  EXPECT_EQ(beyond, 0.0);
}

// Three points make every A3 angle known: a triple with two equal ends has angle 0, one of three
// distinct points the triangle's angle at its middle point (coincident middle and end: no
// angle). Each angle below sits on a bin edge (5-degree bins), so its weight splits evenly between
// the two bins beside it: any error in the angle shows as uneven halves, a wrong quadrant as
// weight in the wrong bins. The triangles cover acute angles on either side of 22.5 and 45
// degrees, a right angle and obtuse ones.
TEST(ShapeDistributionsTest, AnglesOfThreePointsLandInTheirBins) {
  const std::array<double, 3> cases[] = {{90, 60, 30}, {120, 50, 10}, {20, 140, 20}};
  const int bins = 36;
  for (const std::array<double, 3>& degrees : cases) {
    SCOPED_TRACE(degrees[0]);
    // The first point at the origin, the second on the x axis; the sides by the law of sines.
    const double rad = std::numbers::pi / 180;
    const double a = degrees[0] * rad;
    const double toSecond = std::sin(degrees[2] * rad), toThird = std::sin(degrees[1] * rad);
    const WeightedPoints points{
        {{0, 0, 0}, {toSecond, 0, 0}, {toThird * std::cos(a), toThird * std::sin(a), 0}},
        {1.0 / 3, 1.0 / 3, 1.0 / 3},
        0.1};
    const std::vector<float> h = ShapeDistributions(points, bins, 4096, 11);
    ASSERT_EQ(h.size(), 4u * bins);
    const float* a3 = h.data() + 2 * bins;
    // Half the triples with an angle have equal ends (angle 0, all in the first bin); a sixth
    // has each corner in the middle.
    std::vector<double> expected(bins, 0.0);
    expected[0] = 0.5;
    for (double d : degrees) {
      const int upper = static_cast<int>(std::lround(d / 5));
      expected[upper - 1] += 1.0 / 12;
      expected[upper] += 1.0 / 12;
    }
    for (double d : degrees) {
      const int upper = static_cast<int>(std::lround(d / 5));
      EXPECT_NEAR(a3[upper - 1], a3[upper], 1e-6 * (a3[upper - 1] + a3[upper])) << d;
    }
    // The draws are a low-discrepancy sequence, so the shares are near those, not exact; no
    // other bin gets anything.
    for (int i = 0; i < bins; ++i) {
      if (expected[i] == 0) {
        EXPECT_EQ(a3[i], 0.0f) << "bin " << i;
      } else {
        EXPECT_NEAR(a3[i], expected[i], 0.01) << "bin " << i;
      }
    }
  }
}

TEST(DepthViewsTest, MirroredImagesMatchTheRenderedMirrorImage) {
  const Soup part = descriptor_test::Tripod();
  const PreparedSurface a = Prepare(part);
  const PreparedSurface m = Prepare(descriptor_test::Mirrored(part));
  const DepthImages derived = MirrorDepthImages(RenderDepthImages(a, 32), a.mirrorAxis);
  const DepthImages rendered = RenderDepthImages(m, 32);
  int differing = 0, total = 0;
  for (int v = 0; v < 6; ++v) {
    for (std::size_t i = 0; i < derived.views[v].size(); ++i) {
      ++total;
      if (std::fabs(derived.views[v][i] - rendered.views[v][i]) > 0.02) ++differing;
    }
  }
  // Pixel centres that fall on a silhouette edge may go either way.
  EXPECT_LT(differing, total / 50) << differing << " of " << total;
  // And the plain images of the chiral part are not those of its mirror image.
  const DepthImages plain = RenderDepthImages(a, 32);
  int unlike = 0;
  for (int v = 0; v < 6; ++v) {
    for (std::size_t i = 0; i < plain.views[v].size(); ++i) {
      if (std::fabs(plain.views[v][i] - rendered.views[v][i]) > 0.02) ++unlike;
    }
  }
  EXPECT_GT(unlike, 10 * differing + 20);
}

TEST(DepthViewsTest, SpectrumSeesAFlipOfAnAsymmetricImage) {
  DepthImages img;
  img.resolution = 16;
  for (auto& v : img.views) v.assign(256, 0.0f);
  // A right triangle in the corner of view +y (axis 1: image axes z then x).
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8 - a; ++b) img.views[2][a * 16 + b + 3] = 0.5f + 0.05f * b;
  }
  const std::vector<float> plain = ViewSpectrum(img, 3);
  ASSERT_EQ(plain.size(), static_cast<std::size_t>(SpectrumSize(3)));
  ASSERT_EQ(SpectrumSize(3), 6 * 13);
  // Reflecting through x (axis 0 = image axis b of view +y) flips that view along b.
  const std::vector<float> flipped = ViewSpectrum(MirrorDepthImages(img, 0), 3);
  EXPECT_NE(plain, flipped);
  // DC terms (first value of each view, 13 a view here) do not change under a flip.
  EXPECT_FLOAT_EQ(plain[2 * 13], flipped[2 * 13]);
}

// Per axis: each view's coefficients up to separate, then the two opposite views' magnitudes
// summed up to the radius, then past the radius each ring |u| + |v| = k summed over both views;
// all in the same order and units as the coefficients one by one of each view.
TEST(DepthViewsTest, SpectrumPoolsOppositeViewsAndTheFinerCoefficients) {
  DepthImages img;
  img.resolution = 16;
  for (auto& v : img.views) v.assign(256, 0.0f);
  for (int view = 0; view < 6; ++view) {
    for (int i = 0; i < 256; ++i) img.views[view][i] = static_cast<float>((i * (view + 3)) % 7) / 7;
  }
  const std::vector<float> full = ViewSpectrum(img, 5);
  const std::vector<float> pooled = ViewSpectrum(img, 3, 2, 1);
  ASSERT_EQ(full.size(), static_cast<std::size_t>(SpectrumSize(5)));
  ASSERT_EQ(full.size(), 6u * 31);
  ASSERT_EQ(SpectrumSize(3, 2, 1), 3 * (3 + 3 + 10 + 2));
  ASSERT_EQ(pooled.size(), static_cast<std::size_t>(SpectrumSize(3, 2, 1)));
  // The magnitude of (u, v) in one view of the full spectrum.
  auto at = [&](int view, int u, int v) {
    std::size_t i = static_cast<std::size_t>(view) * 31;
    for (int uu = 0; uu <= 5; ++uu) {
      for (int vv = -5; vv <= 5; ++vv) {
        if (std::abs(uu) + std::abs(vv) > 5 || (uu == 0 && vv < 0)) continue;
        if (uu == u && vv == v) return static_cast<double>(full[i]);
        ++i;
      }
    }
    ADD_FAILURE() << "no coefficient " << u << " " << v;
    return 0.0;
  };
  std::vector<double> expected;
  for (int axis = 0; axis < 3; ++axis) {
    const int plus = 2 * axis, minus = 2 * axis + 1;
    double ring[2] = {0, 0};
    for (int pass = 0; pass < 3; ++pass) {
      for (int u = 0; u <= 5; ++u) {
        for (int v = -5; v <= 5; ++v) {
          const int k = std::abs(u) + std::abs(v);
          if (k > 5 || (u == 0 && v < 0)) continue;
          if (pass < 2 && k <= 1) expected.push_back(at(pass == 0 ? plus : minus, u, v));
          if (pass == 2 && k > 1 && k <= 3) expected.push_back(at(plus, u, v) + at(minus, u, v));
          if (pass == 2 && k > 3) ring[k - 4] += at(plus, u, v) + at(minus, u, v);
        }
      }
    }
    expected.push_back(ring[0]);
    expected.push_back(ring[1]);
  }
  ASSERT_EQ(expected.size(), pooled.size());
  for (std::size_t i = 0; i < pooled.size(); ++i)
    EXPECT_NEAR(pooled[i], expected[i], 1e-6 * (1 + std::fabs(expected[i]))) << i;
  // separate past the radius keeps every coefficient of each view apart.
  EXPECT_EQ(ViewSpectrum(img, 5, 0, 9), full);
  EXPECT_TRUE(ViewSpectrum(img, 3, -1).empty());
}

// Each view frames its own two extents: the end views of a long box do not depend on its length
// (its profile fills them), while the views that see the length do.
TEST(DepthViewsTest, EndViewsOfALongPartDoNotDependOnItsLength) {
  const DepthImages shortRow = RenderDepthImages(Prepare(descriptor_test::Box(3, 1, 0.5)), 32);
  const DepthImages longRow = RenderDepthImages(Prepare(descriptor_test::Box(30, 1, 0.5)), 32);
  for (int v = 0; v < 6; ++v) ASSERT_EQ(shortRow.views[v].size(), 32u * 32u) << v;
  auto pixelL1 = [&](int v) {
    double sum = 0;
    for (std::size_t i = 0; i < shortRow.views[v].size(); ++i)
      sum += std::fabs(shortRow.views[v][i] - longRow.views[v][i]);
    return sum;
  };
  // Axis 0 is the length: views 0 and 1 look along it.
  double filled = 0;
  for (float x : longRow.views[0]) filled += x;
  EXPECT_GT(filled, 0.4 * 32 * 32);  // the 1 x 0.5 profile fills half the square, at depth 1
  EXPECT_LT(pixelL1(0), 1e-3 * filled);
  EXPECT_LT(pixelL1(1), 1e-3 * filled);
  for (int v = 2; v < 6; ++v) EXPECT_GT(pixelL1(v), 0.1 * filled) << v;
}

TEST(ValueFormsTest, CumulativeFormsMeasureHowFarMassMoves) {
  // Two histograms of 8 bins, one unit of mass each, in runs of bins (the second run partial).
  struct Case {
    const char* name;
    std::vector<float> a, b;
    int bins;
    double l1;  // between the cumulative forms
  };
  const Case cases[] = {
      {"same", {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, 8, 0},
      {"next bin", {0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, 8, 1},
      {"five bins on", {0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 0}, 8, 5},
      {"half moved two", {0.5f, 0.5f, 0, 0, 0, 0, 0, 0}, {0.5f, 0, 0, 0.5f, 0, 0, 0, 0}, 8, 1},
      // Runs of 3: the second run starts afresh, so mass never moves across runs.
      {"runs of three", {1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 1, 0, 0}, 3, 3},
      {"no runs", {0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> a = c.a, b = c.b;
    Cumulate(a, c.bins);
    Cumulate(b, c.bins);
    double l1 = 0;
    for (std::size_t i = 0; i < a.size(); ++i) l1 += std::fabs(a[i] - b[i]);
    EXPECT_NEAR(l1, c.l1, 1e-6);
  }
  std::vector<float> h = {0.25f, 0.25f, 0.5f, 1, 1};
  Cumulate(h, 3);
  EXPECT_EQ(h, (std::vector<float>{0.25f, 0.5f, 1, 1, 2}));
}

TEST(ValueFormsTest, WeightScalesTheL1BetweenParts) {
  const std::vector<float> a = {4, 0, 2, 2}, b = {1, 1, 1, 1};
  // The unit-sum forms differ by |0.5-0.25| + 0.25 + 0 + 0 = 0.5.
  struct Case {
    int percent;
    double l1;
  };
  for (const Case& c : {Case{100, 0.5}, Case{40, 0.2}, Case{1, 0.005}, Case{250, 0.5}}) {
    SCOPED_TRACE(c.percent);
    std::vector<float> x = a, y = b;
    WeighValues(x, c.percent);
    WeighValues(y, c.percent);
    double l1 = 0, sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      l1 += std::fabs(x[i] - y[i]);
      sum += x[i];
      EXPECT_GE(x[i], 0.0f);
    }
    EXPECT_NEAR(l1, c.l1, 1e-6);
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
  // Nothing to scale: left as it is.
  std::vector<float> zero = {0, 0, 0}, none;
  WeighValues(zero, 40);
  WeighValues(none, 40);
  EXPECT_EQ(zero, (std::vector<float>{0, 0, 0}));
  EXPECT_TRUE(none.empty());
}

TEST(ValueFormsTest, RootsOfMagnitudesGrowLinearlyBelowTheFloor) {
  const std::vector<float> input = {0, 1, 0.25f, 1e-4f, -1, 16};
  std::vector<float> plain = input;
  RootMagnitudes(plain, 0);
  const std::vector<float> roots = {0, 1, 0.5f, 0.01f, 0, 4};
  ASSERT_EQ(plain.size(), roots.size());
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_FLOAT_EQ(plain[i], roots[i]) << i;
  // With a floor of 0.01, 0 stays 0, 0.0021 gives sqrt(0.0121) - 0.1 = 0.01, and 0.99 gives 0.9;
  // a tiny value grows by at most 1 / (2 sqrt(0.01)) = 5 times, not 100 times as plain roots do.
  std::vector<float> floored = {0, 0.0021f, 0.99f, 1e-6f, -3};
  RootMagnitudes(floored, 0.01);
  EXPECT_FLOAT_EQ(floored[0], 0.0f);
  EXPECT_NEAR(floored[1], 0.01f, 1e-6);
  EXPECT_NEAR(floored[2], 0.9f, 1e-6);
  EXPECT_LE(floored[3], 5e-6f);
  EXPECT_GT(floored[3], 4.9e-6f);
  EXPECT_FLOAT_EQ(floored[4], 0.0f);
}

// The surface turned by angle about axis n, with its box (what the harmonics would have given had
// they chosen another turn of a free plane).
PreparedSurface TurnedSurface(const PreparedSurface& s, int n, double angle) {
  PreparedSurface out = s;
  const int p = (n + 1) % 3, q = (n + 2) % 3;
  out.lo = {1e300, 1e300, 1e300};
  out.hi = {-1e300, -1e300, -1e300};
  for (Triangle& t : out.triangles) {
    for (int i = 0; i < 3; ++i) {
      const double x = t.v[3 * i + p], y = t.v[3 * i + q];
      t.v[3 * i + p] = static_cast<float>(std::cos(angle) * x - std::sin(angle) * y);
      t.v[3 * i + q] = static_cast<float>(std::sin(angle) * x + std::cos(angle) * y);
      for (int k = 0; k < 3; ++k) {
        out.lo[k] = std::min(out.lo[k], double{t.v[3 * i + k]});
        out.hi[k] = std::max(out.hi[k], double{t.v[3 * i + k]});
      }
    }
  }
  for (int k = 0; k < 3; ++k) out.extents[k] = (out.hi[k] - out.lo[k]) * s.scale;
  return out;
}

double L1(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::fabs(a[i] - b[i]);
  return sum;
}

// A free plane's turn is whatever the harmonics say; the view values must not depend on it.
// Turned by angles that are not multiples of the eight turns' 45 degrees, the plain spectra move
// by up to what a turn can do to them; the averaged values must keep at most a tenth of the
// largest such move. What they keep is the resampling of the turned images and the eighth angular
// harmonic of the values (a few hundredths of the largest move here; without the averaging, all).
TEST(DepthViewsTest, ViewValuesDoNotFollowATurnOfAFreePlane) {
  const PreparedSurface s = Prepare(descriptor_test::ThreeArms(3, 0.8, 0.4, 0.6, 0.8));
  ASSERT_EQ(s.planeShare, 1.0);
  ASSERT_EQ(s.planeNormal, 2);
  const DepthImages images = RenderDepthImages(s, 32);
  const auto values = ViewValues(s, images, 1, 4);
  const std::vector<float> plain = ViewSpectrum(images, 4);
  double largestTurn = 0, largestKept = 0;
  for (double angle : {0.3, 1.1, 2.0, 2.9}) {
    const PreparedSurface turned = TurnedSurface(s, 2, angle);
    const DepthImages turnedImages = RenderDepthImages(turned, 32);
    const auto turnedValues = ViewValues(turned, turnedImages, 1, 4);
    largestTurn = std::max(largestTurn, L1(plain, ViewSpectrum(turnedImages, 4)));
    for (int v = 0; v < 2; ++v) {
      ASSERT_EQ(turnedValues[v].size(), values[v].size());
      largestKept = std::max(largestKept, L1(values[v], turnedValues[v]));
    }
  }
  std::printf("a turn moves the plain spectra by up to %.3f, the view values by up to %.3f\n",
              largestTurn, largestKept);
  EXPECT_LT(largestKept, 0.1 * largestTurn);
}

// The view values read the plain views' spectra for every half turn and the mirror image. They
// must equal the spectra of those image sets computed directly, blended by the frame weights: a
// view taken from the wrong place or a flip missed shows at once. The tripod is chiral, so its
// flipped views differ; its signs are made weak here so that every half turn gets a weight.
TEST(DepthViewsTest, BlendedViewValuesEqualTheSpectraOfTheTurnedAndMirroredImages) {
  PreparedSurface s = Prepare(descriptor_test::Tripod());
  for (int k = 0; k < 3; ++k) {
    if (s.signFirmness[k] >= 0) s.signFirmness[k] = 0.3;
  }
  ASSERT_EQ(s.planeShare, 0.0);
  const std::array<double, 4> weights = FrameWeights(s);
  int frames = 0;
  for (double w : weights) frames += w > 0 ? 1 : 0;
  ASSERT_GE(frames, 3);
  const DepthImages images = RenderDepthImages(s, 32);
  // The default layout: each view apart up to 2, the opposite views summed up to 5, 4 rings.
  const auto values = ViewValues(s, images, 1, 5, 4, 2);
  const std::size_t n = static_cast<std::size_t>(SpectrumSize(5, 4, 2));
  ASSERT_EQ(n, 126u);
  std::array<std::vector<double>, 2> expected{std::vector<double>(n, 0.0),
                                              std::vector<double>(n, 0.0)};
  for (int g = 0; g < 4; ++g) {
    if (!(weights[g] > 0)) continue;
    const DepthImages turned = g == 0 ? images : TurnedHalfDepthImages(images, g - 1);
    const std::vector<float> plain = ViewSpectrum(turned, 5, 4, 2);
    const std::vector<float> mirror =
        ViewSpectrum(MirrorDepthImages(turned, s.mirrorAxis), 5, 4, 2);
    ASSERT_EQ(plain.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      expected[0][i] += weights[g] * plain[i];
      expected[1][i] += weights[g] * mirror[i];
    }
  }
  for (int v = 0; v < 2; ++v) {
    ASSERT_EQ(values[v].size(), n + 2);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_NEAR(values[v][i], expected[v][i], 1e-6) << v << " " << i;
  }
}

// A quarter turn about any axis, taken from the images alone, must match rendering the turned
// chiral part: a wrong view, a missed flip or a transposed image shows as most pixels apart,
// while pixel centres on a silhouette edge may go either way. The plain images are far from the
// turned ones, so the match is not the images' own symmetry.
TEST(DepthViewsTest, QuarterTurnedImagesMatchTheRenderedTurn) {
  const PreparedSurface s = Prepare(descriptor_test::Tripod());
  const DepthImages images = RenderDepthImages(s, 32);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("axis " + std::to_string(n));
    const DepthImages derived = QuarterTurnDepthImages(images, n);
    const DepthImages rendered = RenderDepthImages(TurnedSurface(s, n, std::numbers::pi / 2), 32);
    int differing = 0, unlike = 0, total = 0;
    for (int v = 0; v < 6; ++v) {
      ASSERT_EQ(derived.views[v].size(), rendered.views[v].size());
      for (std::size_t i = 0; i < derived.views[v].size(); ++i) {
        ++total;
        if (std::fabs(derived.views[v][i] - rendered.views[v][i]) > 1e-4) ++differing;
        if (std::fabs(images.views[v][i] - rendered.views[v][i]) > 0.02) ++unlike;
      }
    }
    EXPECT_LT(differing, total / 100) << differing << " of " << total;
    EXPECT_GT(unlike, 10 * differing + 100);
  }
}

// ART3D's magnitudes do not change when the points turn about its polar axis: for each choice of
// polar axis, turning the points about it changes no value beyond single-precision rounding,
// while turning them about another axis does.
TEST(AngularRadialTransformTest, PolarAxisTurnsChangeNothing) {
  const PreparedSurface s = Prepare(descriptor_test::Tripod());
  const WeightedPoints points = SurfaceCells(s, 0.1);
  auto turned = [&](int n, double angle) {
    WeightedPoints out = points;
    const int p = (n + 1) % 3, q = (n + 2) % 3;
    for (Point3& x : out.points) {
      const double a = x[p], b = x[q];
      x[p] = std::cos(angle) * a - std::sin(angle) * b;
      x[q] = std::sin(angle) * a + std::cos(angle) * b;
    }
    return out;
  };
  for (int polar = 0; polar < 3; ++polar) {
    SCOPED_TRACE(polar);
    const auto ref = AngularRadialTransformPair(points, s.maxRadius, 8, 4, 1, polar);
    const auto about = AngularRadialTransformPair(turned(polar, 0.7), s.maxRadius, 8, 4, 1, polar);
    const auto other =
        AngularRadialTransformPair(turned((polar + 1) % 3, 0.7), s.maxRadius, 8, 4, 1, polar);
    for (int v = 0; v < 2; ++v) {
      ASSERT_EQ(ref[v].size(), 128u);
      double worst = 0;
      for (std::size_t i = 0; i < ref[v].size(); ++i)
        worst = std::max(worst, double{std::fabs(ref[v][i] - about[v][i])});
      EXPECT_LT(worst, 1e-6);
      EXPECT_GT(L1(ref[v], other[v]), 0.01);
    }
  }
}

TEST(AngularRadialTransformTest, OrderZeroIsOneAndMirrorAxisReflectsThePoints) {
  const PreparedSurface s = Prepare(descriptor_test::Tripod());
  const WeightedPoints points = SurfaceCells(s, 0.1);
  for (int axis = 0; axis < 3; ++axis) {
    WeightedPoints reflected = points;
    for (Point3& p : reflected.points) p[axis] = -p[axis];
    const std::vector<float> viaAxis = AngularRadialTransform(points, s.maxRadius, 8, 4, axis);
    const std::vector<float> viaPoints = AngularRadialTransform(reflected, s.maxRadius, 8, 4, -1);
    ASSERT_EQ(viaAxis.size(), 128u);
    EXPECT_EQ(viaAxis, viaPoints);
    EXPECT_FLOAT_EQ(viaAxis[0], 1.0f);
  }
}

// The one-pass pair shares the distances of a point and its reflection: it must give the bits of
// two separate calls, also for points on the third axis, at the centre and with signed zeros,
// where the angular factors fall back to 1.
TEST(AngularRadialTransformTest, PairGivesTheBitsOfTwoCalls) {
  const PreparedSurface s = Prepare(descriptor_test::Tripod());
  WeightedPoints points = SurfaceCells(s, 0.1);
  for (const Point3& p : {Point3{0, 0, 0}, Point3{0, 0, 0.7}, Point3{-0.0, 0, -0.4},
                          Point3{0.3, -0.0, 0}, Point3{0, 0.2, -0.0}}) {
    points.points.push_back(p);
    points.weights.push_back(0.01);
  }
  for (int axis = 0; axis < 3; ++axis) {
    const auto both = AngularRadialTransformPair(points, s.maxRadius, 5, 3, axis);
    EXPECT_EQ(both[0], AngularRadialTransform(points, s.maxRadius, 5, 3, -1)) << axis;
    EXPECT_EQ(both[1], AngularRadialTransform(points, s.maxRadius, 5, 3, axis)) << axis;
    ASSERT_EQ(both[1].size(), 45u);
  }
  const auto plainOnly = AngularRadialTransformPair(points, s.maxRadius, 5, 3, -1);
  EXPECT_EQ(plainOnly[0], AngularRadialTransform(points, s.maxRadius, 5, 3, -1));
  EXPECT_TRUE(plainOnly[1].empty());
}

// The transform against its definition, sum of w 2 cos(pi n rho) exp(-i m theta) exp(-i l phi)
// over the points (the factor 2 from order 1 on), divided by the total weight: point counts
// below, at and past a block of the running sums, and odd angular orders (sums left over from
// the groups of four) must all add every point once.
TEST(AngularRadialTransformTest, MatchesItsDefinition) {
  const PreparedSurface s = Prepare(descriptor_test::Tripod());
  const WeightedPoints all = SurfaceCells(s, 0.1);
  ASSERT_GT(all.points.size(), 130u);
  struct Case {
    std::size_t count;
    int radial, angular;
  };
  const Case cases[] = {{1, 3, 2},
                        {63, 8, 4},
                        {64, 8, 4},
                        {65, 5, 3},
                        {129, 2, 5},
                        {all.points.size(), 8, 4},
                        {all.points.size(), 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " points, " << c.radial << " x " << c.angular);
    WeightedPoints points;
    points.points.assign(all.points.begin(), all.points.begin() + static_cast<long>(c.count));
    points.weights.assign(all.weights.begin(), all.weights.begin() + static_cast<long>(c.count));
    const std::vector<float> got =
        AngularRadialTransform(points, s.maxRadius, c.radial, c.angular, -1);
    const std::size_t na = static_cast<std::size_t>(c.angular);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(c.radial) * na * na);
    std::vector<std::complex<double>> sums(got.size());
    double total = 0;
    for (std::size_t i = 0; i < c.count; ++i) {
      const Point3& p = points.points[i];
      const double w = points.weights[i];
      total += w;
      const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      const double rho = std::min(1.0, r / s.maxRadius);
      const double theta = std::atan2(p[1], p[0]);
      const double phi = std::atan2(std::sqrt(p[0] * p[0] + p[1] * p[1]), p[2]);
      for (int n = 0; n < c.radial; ++n) {
        const double radial = n == 0 ? 1.0 : 2.0 * std::cos(std::numbers::pi * n * rho);
        for (std::size_t m = 0; m < na; ++m) {
          for (std::size_t l = 0; l < na; ++l) {
            sums[(static_cast<std::size_t>(n) * na + m) * na + l] +=
                w * radial *
                std::polar(1.0, -(static_cast<double>(m) * theta + static_cast<double>(l) * phi));
          }
        }
      }
    }
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], std::abs(sums[k]) / total, 1e-5) << "value " << k;
  }
}

TEST(DescriptorParametersTest, IntegerText) {
  struct Case {
    const char* text;
    bool ok;
    long long value;
  };
  const Case cases[] = {{"42", true, 42},  {" -7\t", true, -7}, {"+5", true, 5},
                        {"", false, 0},    {"4 2", false, 0},   {"1e3", false, 0},
                        {"--1", false, 0}, {"0x10", false, 0},  {"9223372036854775808", false, 0}};
  for (const Case& c : cases) {
    long long v = -1;
    EXPECT_EQ(ParseInteger(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
