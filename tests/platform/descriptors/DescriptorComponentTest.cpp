#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "DescriptorTestParts.h"
#include "DescriptorTestSupport.h"
#include "platform/descriptors/detail/ComponentParameters.h"
#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/similarity/TAVI3DSimilarDescriptor.h"

namespace {

using namespace descriptor_test;
using varnex::descriptors::detail::ComponentParameters;
using varnex::descriptors::detail::Parameter;
using varnex::descriptors::detail::ParameterKind;
using varnex::descriptors::detail::ReadParameters;

struct Variant {
  const char* component;
  bool mirror;
  std::size_t count;
};

const Variant kVariants[] = {
    {"SimilarSDDLate", false, 160}, {"SimilarSVLFLate", false, 128}, {"SimilarARTLate", false, 128},
    {"SimilarSDDLate", true, 160},  {"SimilarSVLFLate", true, 128},  {"SimilarARTLate", true, 128},
};

const char* const kComponents[] = {"SimilarSDDLate", "SimilarSVLFLate", "SimilarARTLate"};

PairSet MirrorSet(bool mirror) {
  return PairSet({{"mirror", mirror ? "1" : "0"}});
}

TEST(DescriptorComponents, GiveTheDocumentedNumberOfFiniteNonNegativeValues) {
  const Soup part = Bracket();
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(std::string(v.component) + (v.mirror ? " mirror" : ""));
    PairSet specs = MirrorSet(v.mirror);
    const Outcome out = GenerateOnSoup(v.component, part, &specs);
    ASSERT_TRUE(out.hasResult);
    EXPECT_EQ(out.code, S_OK);
    EXPECT_EQ(out.signature.size(), v.count);
    EXPECT_EQ(out.precondition.size(), 5u);
    double sum = 0;
    for (float x : out.signature) {
      EXPECT_TRUE(std::isfinite(x));
      EXPECT_GE(x, 0.0f);
      sum += x;
    }
    EXPECT_GT(sum, 0.0);
  }
}

TEST(DescriptorComponents, DefaultsApplyWithoutASpecificationSet) {
  const Soup part = Box(4, 2, 1);
  PairSet empty;
  for (const char* c : kComponents) {
    SCOPED_TRACE(c);
    const Outcome none = GenerateOnSoup(c, part, nullptr);
    const Outcome defaults = GenerateOnSoup(c, part, &empty);
    ASSERT_TRUE(none.hasResult);
    EXPECT_EQ(none.signature, defaults.signature);
  }
}

TEST(DescriptorComponents, PreconditionsAreExtentsAreaAndVolumeInModelUnits) {
  struct Case {
    const char* name;
    Soup part;
    double expected[5];
  };
  const int n = 64;
  const double polygon = 0.5 * n * std::sin(2 * std::numbers::pi / n);  // area of the unit n-gon
  const double side = 2 * std::sin(std::numbers::pi / n);
  const Case cases[] = {
      {"box", Moved(Box(4, 2, 1), 7, 3.0), {12, 6, 3, 28 * 9, 8 * 27}},
      {"cylinder", Cylinder(1, 5, n), {5, 2, 2, 2 * polygon + n * side * 5, polygon * 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = GenerateOnSoup("SimilarARTLate", c.part, nullptr);
    ASSERT_TRUE(out.hasResult);
    ASSERT_EQ(out.precondition.size(), 5u);
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(out.precondition[i], c.expected[i], 0.01 * c.expected[i]);
  }
}

TEST(DescriptorComponents, InvariantUnderMotionScaleAndRetessellation) {
  struct Part {
    const char* name;
    Soup soup;
  };
  const Part parts[] = {{"box", Box(4, 2, 1, 2)},
                        {"cylinder", Cylinder(1, 5, 48)},
                        {"lshape", LShape()},
                        {"bracket", Bracket()},
                        {"tripod", Tripod()}};
  for (const char* c : kComponents) {
    SCOPED_TRACE(c);
    std::vector<std::vector<float>> base;
    double worstCopy = 0;
    for (const Part& p : parts) {
      const Outcome ref = GenerateOnSoup(c, p.soup, nullptr);
      ASSERT_TRUE(ref.hasResult) << p.name;
      base.push_back(ref.signature);
      const Soup copies[] = {Moved(p.soup, 11, 1.0), Moved(p.soup, 12, 0.01),
                             Moved(p.soup, 13, 250.0), Subdivided(p.soup),
                             Moved(Subdivided(p.soup), 14, 3.0)};
      for (const Soup& copy : copies) {
        const Outcome moved = GenerateOnSoup(c, copy, nullptr);
        ASSERT_TRUE(moved.hasResult) << p.name;
        worstCopy = std::max(worstCopy, NormalisedL1(ref.signature, moved.signature));
      }
    }
    double closestOther = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < base.size(); ++i) {
      for (std::size_t j = i + 1; j < base.size(); ++j) {
        closestOther = std::min(closestOther, NormalisedL1(base[i], base[j]));
      }
    }
    std::printf("%s: worst copy distance %.4f, closest other part %.4f\n", c, worstCopy,
                closestOther);
    EXPECT_LT(worstCopy, 0.25 * closestOther);
  }
}

// Two equal principal moments leave the axes of their plane to rounding; the views must still
// not turn with the part. A hexagonal prism (flat, and long) is such a part for each plane.
TEST(DescriptorComponents, EqualPrincipalMomentsDoNotTurnTheViews) {
  struct Part {
    const char* name;
    Soup soup;
  };
  const Part parts[] = {
      {"hexagonal plate", Cylinder(1, 0.5, 6)},
      {"hexagonal bar", Cylinder(1, 6, 6)},
      {"square plate with a step",
       Cells({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}}, {1, 1, 0.3})}};
  for (const Part& p : parts) {
    SCOPED_TRACE(p.name);
    const Outcome ref = GenerateOnSoup("SimilarSVLFLate", p.soup, nullptr);
    ASSERT_TRUE(ref.hasResult);
    double worst = 0;
    for (std::uint64_t seed = 21; seed < 27; ++seed) {
      const Outcome turned = GenerateOnSoup("SimilarSVLFLate", Moved(p.soup, seed, 2.0), nullptr);
      ASSERT_TRUE(turned.hasResult);
      worst = std::max(worst, NormalisedL1(ref.signature, turned.signature));
    }
    const Outcome finer = GenerateOnSoup("SimilarSVLFLate", Subdivided(p.soup), nullptr);
    ASSERT_TRUE(finer.hasResult);
    worst = std::max(worst, NormalisedL1(ref.signature, finer.signature));
    EXPECT_LT(worst, 0.01);
  }
}

// An elongated part: its two small principal moments differ by 30-70% between themselves, yet
// by far less than the largest one. Their axes must be taken as distinct, so that moving the part
// neither turns its cross-section nor changes a value beyond what the rounding of its corners to
// single precision (the mesh's storage) explains. Bounds, in units of the descriptor's largest
// value: SVLF and ART3D are continuous in the corners, so a shift by 1 or a turn (corners rounded
// at about 1e-7 of the part's size) moves them by less than 1e-6, and a shift by 1000 (corners
// rounded at 2^-24 x 1000, some 4e-6 of the part's 15 units) by less than 5e-5. SDD is
// continuous too, but it draws its triples through the cumulative cube weights: a surface that
// moves by d shifts d / cell (20 d) of a cube's share to its neighbour, and a draw's window, an
// eighth of a mean share, turns that drift into 8 times as large a change of its point's share,
// so SDD gets 160 times those bounds. A turned cross-section moves SVLF by 0.2 and ART3D by 0.07.
TEST(DescriptorComponents, ElongatedPartStaysPutUnderTranslationAndRotation) {
  const Soup part = Subdivided(Connector());
  struct Copy {
    const char* name;
    Soup soup;
    bool far;  // shifted by 1000
  };
  const Copy copies[] = {
      {"shifted by 1", Shifted(part, {0.6, 0.48, 0.64}), false},
      {"shifted by 1000", Shifted(part, {600, 480, 640}), true},
      {"rotated", Rotated(part, 31), false},
      {"rotated and shifted by 1000", Shifted(Rotated(part, 31), {600, 480, 640}), true},
  };
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(std::string(v.component) + (v.mirror ? " mirror" : ""));
    PairSet specs = MirrorSet(v.mirror);
    const Outcome ref = GenerateOnSoup(v.component, part, &specs);
    ASSERT_TRUE(ref.hasResult);
    const double largest = *std::max_element(ref.signature.begin(), ref.signature.end());
    const bool sdd = std::string(v.component) == "SimilarSDDLate";
    constexpr double kSddGain = 160;
    double worst = 0;
    for (const Copy& c : copies) {
      SCOPED_TRACE(c.name);
      const Outcome moved = GenerateOnSoup(v.component, c.soup, &specs);
      ASSERT_TRUE(moved.hasResult);
      ASSERT_EQ(moved.signature.size(), ref.signature.size());
      double moves = 0;
      for (std::size_t i = 0; i < ref.signature.size(); ++i) {
        moves = std::max(moves, std::fabs(double{moved.signature[i]} - ref.signature[i]) / largest);
      }
      EXPECT_LT(moves, (c.far ? 5e-5 : 1e-6) * (sdd ? kSddGain : 1.0));
      worst = std::max(worst, moves);
    }
    std::printf("%s%s: largest move %.3g of the largest value\n", v.component,
                v.mirror ? " mirror" : "", worst);
  }
}

// Choices the pose frame leaves to rounding must not show in the values. The row's third moments
// along x and y are zero, so the rounding of its corners picks the signs of those axes (a half
// turn about z apart); the three-armed plate has two equal moments, so the turn of its plane is
// left to the harmonics. Their moved copies must stay within the bounds of the elongated part
// above: SVLF and ART3D are continuous in the corners, only their rounding moves them (the
// plate's arms cross the cube faces slantwise: the cut areas follow them). ART3D's values are
// floored roots of its magnitudes, whose slope near 0 is 1 / (2 sqrt(0.003)), some 9 times that
// at the largest value: a small value's rounding may weigh up to 10 times more. Taking one sign
// or the other moves SVLF by some 0.1 of its largest value.
TEST(DescriptorComponents, OpenPoseChoicesLeaveTheValuesAlone) {
  constexpr double kArtRootGain = 10;
  struct Part {
    const char* name;
    Soup soup;
  };
  const Part parts[] = {{"row without third moments", ZeroSkewRow()},
                        {"three-armed plate", ThreeArms(3, 0.8, 0.4, 0.6, 0.8)}};
  for (const Part& p : parts) {
    SCOPED_TRACE(p.name);
    struct Copy {
      std::string name;
      Soup soup;
      bool far;  // shifted by 1000
    };
    std::vector<Copy> copies = {{"shifted by 1", Shifted(p.soup, {0.6, 0.48, 0.64}), false},
                                {"shifted by 1000", Shifted(p.soup, {600, 480, 640}), true}};
    for (std::uint64_t seed = 31; seed < 37; ++seed) {
      copies.push_back({"rotated " + std::to_string(seed), Rotated(p.soup, seed), false});
    }
    copies.push_back(
        {"rotated and shifted by 1000", Shifted(Rotated(p.soup, 37), {600, 480, 640}), true});
    for (const Variant& v : kVariants) {
      if (std::string(v.component) == "SimilarSDDLate") continue;  // no pose: tested above
      SCOPED_TRACE(std::string(v.component) + (v.mirror ? " mirror" : ""));
      PairSet specs = MirrorSet(v.mirror);
      const Outcome ref = GenerateOnSoup(v.component, p.soup, &specs);
      ASSERT_TRUE(ref.hasResult);
      const double largest = *std::max_element(ref.signature.begin(), ref.signature.end());
      for (const Copy& c : copies) {
        SCOPED_TRACE(c.name);
        const Outcome moved = GenerateOnSoup(v.component, c.soup, &specs);
        ASSERT_TRUE(moved.hasResult);
        ASSERT_EQ(moved.signature.size(), ref.signature.size());
        double moves = 0;
        for (std::size_t i = 0; i < ref.signature.size(); ++i) {
          moves =
              std::max(moves, std::fabs(double{moved.signature[i]} - ref.signature[i]) / largest);
        }
        const bool art = std::string(v.component) == "SimilarARTLate";
        EXPECT_LT(moves, (c.far ? 5e-5 : 1e-6) * (art ? kArtRootGain : 1.0));
      }
    }
  }
}

// The threshold at which two moments count as equal must not be a cliff. Stretching a part whose
// plane moments are equal, by 0.9%, 1.1%, 1.3% and 1.5%, opens their gap to about 1.8%, 2.2%,
// 2.5% and 2.9%: the first step crosses the threshold, the last does not, and both are the same
// stretch. Continuous values move about as much on either step; allowing twice as much still
// tells a step from a cliff (switching from the harmonics' turn of the plane to the eigenvectors'
// moves SVLF by some ten times as much). The plate's free plane holds its two larger axes, the
// bar's its two smaller ones (where ART3D's polar axis lies).
TEST(DescriptorComponents, EqualMomentThresholdIsNoCliff) {
  struct Part {
    const char* name;
    Soup soup;
    int stretched;  // the axis stretched
  };
  const Part parts[] = {
      {"three-armed plate", ThreeArms(3, 0.8, 0.4, 0.6, 0.8), 0},
      {"three-finned bar", TurnedAbout(ThreeArms(1.2, 0.4, 8, 0.4, 8.4), 1, std::numbers::pi / 2),
       1}};
  const double stretches[] = {0.009, 0.011, 0.013, 0.015};
  for (const Part& p : parts) {
    SCOPED_TRACE(p.name);
    for (const Variant& v : kVariants) {
      if (std::string(v.component) == "SimilarSDDLate") continue;  // no pose
      SCOPED_TRACE(std::string(v.component) + (v.mirror ? " mirror" : ""));
      PairSet specs = MirrorSet(v.mirror);
      std::vector<std::vector<float>> values;
      for (double e : stretches) {
        std::array<double, 3> factors{1, 1, 1};
        factors[p.stretched] = 1 + e;
        const Outcome out = GenerateOnSoup(v.component, Stretched(p.soup, factors), &specs);
        ASSERT_TRUE(out.hasResult);
        values.push_back(out.signature);
      }
      const double across = NormalisedL1(values[0], values[1]);
      const double beyond = NormalisedL1(values[2], values[3]);
      std::printf("%s, %s%s: across %.3g, beyond %.3g\n", p.name, v.component,
                  v.mirror ? " mirror" : "", across, beyond);
      EXPECT_LT(across, 2 * beyond);
    }
  }
}

// Stacked exact copies of a face are the same surface: the values must be those of one copy.
// Counted many times the face would weigh that much more in every integral.
TEST(DescriptorComponents, StackedCopiesOfAFaceCountOnce) {
  const Soup part = Bracket();
  Soup stacked = part;
  for (int i = 0; i < 20000; ++i) stacked.insert(stacked.end(), part.begin(), part.begin() + 9);
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(std::string(v.component) + (v.mirror ? " mirror" : ""));
    PairSet specs = MirrorSet(v.mirror);
    const Outcome once = GenerateOnSoup(v.component, part, &specs);
    const Outcome many = GenerateOnSoup(v.component, stacked, &specs);
    ASSERT_TRUE(once.hasResult);
    ASSERT_TRUE(many.hasResult);
    EXPECT_EQ(once.signature, many.signature);
    EXPECT_EQ(once.precondition, many.precondition);
  }
}

TEST(DescriptorComponents, BitIdenticalUnderTriangleAndCornerOrder) {
  const Soup part = Bracket();
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(std::string(v.component) + (v.mirror ? " mirror" : ""));
    PairSet specs = MirrorSet(v.mirror);
    const Outcome ref = GenerateOnSoup(v.component, part, &specs);
    const Outcome shuffled = GenerateOnSoup(v.component, Shuffled(part, 99), &specs);
    TAV3DMeshRep* shared = MakeMesh(Shuffled(part, 5), true);
    const Outcome indexed = Generate(v.component, shared, &specs);
    shared->Destroy();
    ASSERT_TRUE(ref.hasResult);
    EXPECT_EQ(ref.signature, shuffled.signature);
    EXPECT_EQ(ref.precondition, shuffled.precondition);
    EXPECT_EQ(ref.signature, indexed.signature);
  }
}

// The signature tool computes parts on many threads at once: each variant, run on threads side by
// side (every run on its own mesh, so the two variants of a component share nothing but code),
// must give the bits of a run alone.
TEST(DescriptorComponents, BitIdenticalAcrossThreads) {
  const Soup part = Bracket();
  std::vector<std::vector<float>> alone;
  for (const Variant& v : kVariants) {
    PairSet specs = MirrorSet(v.mirror);
    alone.push_back(GenerateOnSoup(v.component, part, &specs).signature);
    ASSERT_EQ(alone.back().size(), v.count);
  }
  constexpr int kThreads = 4;
  std::vector<std::vector<std::vector<float>>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread starts with a different variant, so different code runs side by side.
      for (std::size_t i = 0; i < std::size(kVariants); ++i) {
        const Variant& v = kVariants[(i + static_cast<std::size_t>(t)) % std::size(kVariants)];
        PairSet specs = MirrorSet(v.mirror);
        seen[t].push_back(GenerateOnSoup(v.component, part, &specs).signature);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < std::size(kVariants); ++i) {
      EXPECT_EQ(seen[t][i], alone[(i + static_cast<std::size_t>(t)) % std::size(kVariants)])
          << "thread " << t << ", run " << i;
    }
  }
}

TEST(DescriptorComponents, UnusableTrianglesAreIgnored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Soup part = LShape();
  Soup noisy = part;
  const Soup junk = {nan, 0, 0,   1, 0, 0, 0, 1, 0,   // NaN corner
                     0,   0, inf, 1, 0, 0, 0, 1, 0,   // infinite corner
                     0,   0, 0,   1, 1, 1, 2, 2, 2,   // collinear
                     3,   3, 3,   3, 3, 3, 4, 0, 0};  // repeated corner
  noisy.insert(noisy.begin() + 18, junk.begin(), junk.end());
  for (const char* c : kComponents) {
    SCOPED_TRACE(c);
    const Outcome clean = GenerateOnSoup(c, part, nullptr);
    const Outcome dirty = GenerateOnSoup(c, noisy, nullptr);
    ASSERT_TRUE(dirty.hasResult);
    EXPECT_EQ(clean.signature, dirty.signature);
    EXPECT_EQ(clean.precondition, dirty.precondition);
  }
}

TEST(DescriptorComponents, NoUsableTriangleGivesNoResult) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Soup degenerate = {0, 0, 0, 1, 1,   1, 2, 2, 2, 5, 5, 5, 5, 5,
                           5, 5, 5, 5, nan, 0, 0, 1, 0, 0, 0, 1, 0};
  for (const char* c : kComponents) {
    SCOPED_TRACE(c);
    const Outcome out = GenerateOnSoup(c, degenerate, nullptr);
    EXPECT_FALSE(out.hasResult);
    EXPECT_LT(out.code, 0);

    TAV3DBagRep* bag = TAV3DBagRep::CreateRep();
    const Outcome empty = Generate(c, bag, nullptr);
    bag->Destroy();
    EXPECT_FALSE(empty.hasResult);
    EXPECT_LT(empty.code, 0);

    const Outcome null = Generate(c, nullptr, nullptr);
    EXPECT_FALSE(null.hasResult);
    EXPECT_EQ(null.code, E_INVALIDARG);
  }
}

TEST(DescriptorComponents, NullResultPlaceIsRefused) {
  void* made = nullptr;
  ASSERT_GE(TAVInstantiateComponent("SimilarSDDLate", IID_TAVI3DSimilarDescriptor, &made), 0);
  auto* descriptor = static_cast<TAVI3DSimilarDescriptor*>(made);
  TAV3DMeshRep* mesh = MakeMesh(Box(1, 2, 3));
  EXPECT_EQ(descriptor->GenerateDescriptor(mesh, nullptr, nullptr), E_POINTER);
  mesh->Destroy();
  descriptor->Release();
}

TEST(DescriptorComponents, MirrorVariantDescribesTheMirrorImage) {
  const Soup a = Tripod();
  const Soup mirrored = Moved(Mirrored(a), 21, 2.0);
  PairSet plain = MirrorSet(false), mirror = MirrorSet(true);
  for (const char* c : kComponents) {
    SCOPED_TRACE(c);
    const Outcome plainA = GenerateOnSoup(c, a, &plain);
    const Outcome mirrorA = GenerateOnSoup(c, a, &mirror);
    const Outcome plainB = GenerateOnSoup(c, mirrored, &plain);
    ASSERT_TRUE(plainA.hasResult && mirrorA.hasResult && plainB.hasResult);
    const double chiral = NormalisedL1(plainA.signature, plainB.signature);
    const double matched = NormalisedL1(mirrorA.signature, plainB.signature);
    std::printf("%s: plain(A)-plain(mirror A) %.4f, mirror(A)-plain(mirror A) %.4f\n", c, chiral,
                matched);
    if (std::string(c) == "SimilarSDDLate") {
      // Distances and angles do not see handedness: both variants are the same values.
      EXPECT_EQ(plainA.signature, mirrorA.signature);
      EXPECT_LT(chiral, 0.05);
    } else {
      EXPECT_GT(chiral, 4 * matched);
    }
  }
}

TEST(DescriptorComponents, ParametersAreReadClampedOrRefused) {
  struct Case {
    const char* component;
    const char* key;
    const char* value;
    bool ok;
    std::size_t count;
  };
  const Case cases[] = {
      {"SimilarSDDLate", "bins", "10", true, 40},
      {"SimilarSDDLate", "bins", " 12 ", true, 48},
      {"SimilarSDDLate", "bins", "0", true, 4},
      {"SimilarSDDLate", "bins", "", true, 160},
      {"SimilarSDDLate", "bins", "12abc", false, 0},
      {"SimilarSDDLate", "bins", "1.5", false, 0},
      {"SimilarSDDLate", "resolution", "99999999999999999999999999", true, 160},
      {"SimilarSDDLate", "resolution", "0", true, 160},
      {"SimilarSDDLate", "triples", "-7", true, 160},
      {"SimilarSDDLate", "triples", "many", false, 0},
      {"SimilarSDDLate", "pairs", "-7", true, 160},
      {"SimilarSDDLate", "seed", "18446744073709551615", true, 160},
      {"SimilarSDDLate", "seed", "-1", false, 0},
      {"SimilarSDDLate", "mirror", "2", false, 0},
      // Per axis: 2 x 7 values of each view apart (|u| + |v| <= 2), the pair's sums up to
      // frequencies (31 - 7 at 5), the rings (4).
      {"SimilarSVLFLate", "frequencies", "2", true, 3 * (2 * 7 + 4) + 2},
      {"SimilarSVLFLate", "rings", "0", true, 3 * (2 * 7 + 24) + 2},
      {"SimilarSVLFLate", "rings", "40", true, 3 * (2 * 7 + 24 + 32) + 2},
      {"SimilarSVLFLate", "separate", "0", true, 3 * (2 * 1 + 30 + 4) + 2},
      {"SimilarSVLFLate", "separate", "9", true, 3 * (2 * 31 + 4) + 2},
      {"SimilarSVLFLate", "separate", "two", false, 0},
      {"SimilarSVLFLate", "resolution", "1", true, 128},
      {"SimilarSVLFLate", "weight", "half", false, 0},
      {"SimilarARTLate", "weight", "0", true, 128},
      {"SimilarSVLFLate", "resolution", "wide", false, 0},
      {"SimilarSVLFLate", "mirror", "yes", false, 0},
      {"SimilarARTLate", "radial", "2", true, 32},
      {"SimilarARTLate", "angular", "100", true, 8 * 16 * 16},
      {"SimilarARTLate", "resolution", "0x40", false, 0},
      {"SimilarSVLFLate", "supersample", "1", true, 128},
      {"SimilarSVLFLate", "supersample", "4.0", false, 0},
  };
  const Soup part = Box(3, 2, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.component) + " " + c.key + "=" + c.value);
    PairSet specs({{c.key, c.value}});
    const Outcome out = GenerateOnSoup(c.component, part, &specs);
    EXPECT_EQ(out.hasResult, c.ok);
    if (c.ok) {
      EXPECT_EQ(out.signature.size(), c.count);
    } else {
      EXPECT_EQ(out.code, E_INVALIDARG);
    }
  }
}

// Every table entry read as the table says: missing gives the default (within the range), a
// value past either end is clamped, text that is no number is refused; a flag takes only 0 or 1;
// a seed takes any 64-bit value and nothing negative.
TEST(DescriptorParameterTables, ReadAsTheTableSays) {
  for (const char* component : kComponents) {
    const std::span<const Parameter> table = ComponentParameters(component);
    ASSERT_FALSE(table.empty()) << component;
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Parameter& p = table[i];
      SCOPED_TRACE(std::string(component) + " " + p.key);
      auto read = [&](const char* text, std::uint64_t& value) {
        PairSet specs({{p.key, text}});
        std::vector<std::uint64_t> values;
        const HRESULT code = ReadParameters(&specs, table, values);
        if (code >= 0) value = values.at(i);
        return code;
      };
      std::vector<std::uint64_t> defaults;
      ASSERT_EQ(ReadParameters(nullptr, table, defaults), S_OK);
      EXPECT_EQ(defaults.at(i), p.fallback);
      std::uint64_t value = 0;
      switch (p.kind) {
        case ParameterKind::Integer: {
          EXPECT_GE(p.lo, 0);
          EXPECT_LE(p.lo, static_cast<long long>(p.fallback));
          EXPECT_LE(static_cast<long long>(p.fallback), p.hi);
          const std::string below = std::to_string(p.lo - 1), above = std::to_string(p.hi + 1);
          ASSERT_EQ(read(below.c_str(), value), S_OK);
          EXPECT_EQ(value, static_cast<std::uint64_t>(p.lo));
          ASSERT_EQ(read(above.c_str(), value), S_OK);
          EXPECT_EQ(value, static_cast<std::uint64_t>(p.hi));
          EXPECT_EQ(read("7x", value), E_INVALIDARG);
          break;
        }
        case ParameterKind::Flag:
          EXPECT_LE(p.fallback, 1u);
          ASSERT_EQ(read("1", value), S_OK);
          EXPECT_EQ(value, 1u);
          EXPECT_EQ(read("2", value), E_INVALIDARG);
          break;
        case ParameterKind::Seed:
          ASSERT_EQ(read("18446744073709551615", value), S_OK);
          EXPECT_EQ(value, std::numeric_limits<std::uint64_t>::max());
          EXPECT_EQ(read("-1", value), E_INVALIDARG);
          break;
      }
    }
  }
}

// "triples" was once "pairs": a file with the old key still sets the count, and the new key wins.
TEST(DescriptorParameterTables, FormerKeyIsStillRead) {
  const Soup part = Bracket();
  PairSet former({{"pairs", "1000"}}), current({{"triples", "1000"}}),
      both({{"triples", "1000"}, {"pairs", "5000"}});
  const Outcome a = GenerateOnSoup("SimilarSDDLate", part, &former);
  const Outcome b = GenerateOnSoup("SimilarSDDLate", part, &current);
  const Outcome c = GenerateOnSoup("SimilarSDDLate", part, &both);
  const Outcome d = GenerateOnSoup("SimilarSDDLate", part, nullptr);
  ASSERT_TRUE(a.hasResult && b.hasResult && c.hasResult && d.hasResult);
  EXPECT_EQ(a.signature, b.signature);
  EXPECT_EQ(c.signature, b.signature);
  EXPECT_NE(a.signature, d.signature);
}

// The documentation's parameter table lists exactly the code's tables: one row per parameter,
// "| component | key | default | range |", the range as lo..hi, 0/1 or 0..2^64-1.
TEST(DescriptorParameterTables, DocumentedAsInTheCode) {
  std::ifstream in(std::string(VARNEX_DOCS_DIR) + "/descriptors.md");
  ASSERT_TRUE(in) << VARNEX_DOCS_DIR;
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| Similar", 0) == 0) rows.push_back(line);
  }
  std::size_t expected = 0;
  for (const char* component : kComponents) {
    for (const Parameter& p : ComponentParameters(component)) {
      ++expected;
      std::string range;
      switch (p.kind) {
        case ParameterKind::Integer:
          range = std::to_string(p.lo) + ".." + std::to_string(p.hi);
          break;
        case ParameterKind::Flag:
          range = "0/1";
          break;
        case ParameterKind::Seed:
          range = "0..2^64-1";
          break;
      }
      const std::string row = std::string("| ") + component + " | `" + p.key + "` | " +
                              std::to_string(p.fallback) + " | " + range + " |";
      EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                              [&](const std::string& r) { return r.rfind(row, 0) == 0; }),
                1)
          << row;
    }
  }
  EXPECT_EQ(rows.size(), expected);
}

TEST(DescriptorComponents, SeedSelectsTheTuples) {
  const Soup part = Bracket();
  for (const char* c : {"SimilarSDDLate"}) {
    SCOPED_TRACE(c);
    PairSet one({{"seed", "1"}}), again({{"seed", "1"}}), two({{"seed", "2"}});
    const Outcome a = GenerateOnSoup(c, part, &one);
    const Outcome b = GenerateOnSoup(c, part, &again);
    const Outcome d = GenerateOnSoup(c, part, &two);
    EXPECT_EQ(a.signature, b.signature);
    EXPECT_NE(a.signature, d.signature);
    // Another seed is another choice of point triples on the same part: close, not far.
    EXPECT_LT(NormalisedL1(a.signature, d.signature), 0.1);
  }
}

TEST(DescriptorComponents, PlacementsOfTheTreeApplyAndAChangedTreeIsNotServedFromCache) {
  const Soup part = Box(4, 2, 1);
  auto makeTree = [&](const TAVMathTransformation& placement) {
    TAV3DBagRep* outer = TAV3DBagRep::CreateRep();
    TAV3DBagRep* inner = TAV3DBagRep::CreateRep();
    inner->SetTransformation(placement);
    inner->AddChild(MakeMesh(part));
    outer->AddChild(inner);
    return std::pair{outer, inner};
  };
  const double stretch[9] = {1, 0, 0, 0, 3, 0, 0, 0, 1};
  const TAVMathTransformation stretched(stretch, TAVMathVector(1, 2, 3));
  for (const char* c : kComponents) {
    SCOPED_TRACE(c);
    auto [tree, inner] = makeTree(TAVMathTransformation());
    const Outcome before = Generate(c, tree, nullptr);
    inner->SetTransformation(stretched);
    const Outcome after = Generate(c, tree, nullptr);
    tree->Destroy();
    auto [fresh, freshInner] = makeTree(stretched);
    const Outcome expected = Generate(c, fresh, nullptr);
    fresh->Destroy();
    ASSERT_TRUE(before.hasResult && after.hasResult && expected.hasResult);
    EXPECT_NE(before.signature, after.signature);
    EXPECT_EQ(after.signature, expected.signature);
    EXPECT_NEAR(after.precondition[0], 6.0, 1e-4);  // the 2-long side stretched to 6
  }
}

}  // namespace
