#include "tools/parts/ShapeComparison.h"

#include <gtest/gtest.h>

#include <cmath>

#include "signature/PLMSimilarKeys.h"
#include "tools/parts/SignatureLayout.h"
#include "tools/parts/SizeDistance.h"

namespace varnex::cli {
namespace {

// A signature of two descriptors, in the shape the library gives it.
PartSignature signature(const std::string& file, const std::string& a, const std::string& b,
                        const std::string& mirror) {
  PartSignature p;
  p.file = file;
  p.entries = {{PLMSimilarKeys::kTriangleCount, "12"},
               {"A_precond", "1 2"},
               {"A", a},
               {"B_precond", "3"},
               {"B", b},
               {PLMSimilarKeys::kSignature, a + " " + b},
               {PLMSimilarKeys::kPrecondition, "3"},
               {PLMSimilarKeys::kCode, "A1-B1"},
               {PLMSimilarKeys::kShapeHashKey, "0123"},
               {PLMSimilarKeys::kSignatureMirror, mirror}};
  return p;
}

TEST(SignatureLayout, PairsPreconditionAndSignatureEntriesUpToTheClosingOnes) {
  PartSignature p = signature("p", "0.5 0.5", "1", "0 0 1 ");
  auto d = SignatureLayout::descriptors(p);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].name, "A");
  EXPECT_EQ(d[0].preconditionKey, "A_precond");
  EXPECT_EQ(d[0].precondition, "1 2");
  EXPECT_EQ(d[0].signature, "0.5 0.5");
  EXPECT_EQ(d[1].name, "B");

  // A computation that stopped after a precondition entry: the odd entry is no descriptor.
  PartSignature stopped;
  stopped.entries = {
      {PLMSimilarKeys::kTriangleCount, "3"}, {"A_precond", "1"}, {"A", "1"}, {"B_precond", "2"}};
  EXPECT_EQ(SignatureLayout::descriptors(stopped).size(), 1u);
  // Only the count.
  stopped.entries.resize(1);
  EXPECT_TRUE(SignatureLayout::descriptors(stopped).empty());
}

TEST(ShapeComparison, VerdictFollowsTheThresholds) {
  const double same = ShapeComparison::kSameShape;
  const double similar = ShapeComparison::kSimilar;
  const double ratio = ShapeComparison::kMirrorRatio;
  const double noise = ShapeComparison::kChiralNoise;
  const double chiral = 0.0271;  // the bracket's own mirror distance
  struct Case {
    double overall;
    std::optional<double> mirror;
    std::optional<double> chirality;
    const char* verdict;
  };
  const Case cases[] = {
      // Distances measured on the sample parts and generated ones.
      {0.0, 0.0271, chiral, "same shape"},       // bracket against itself
      {0.0308, 0.0037, chiral, "mirror image"},  // bracket against its mirror image
      {0.0756, 0.0044, 0.0746, "mirror image"},  // a chiral tripod of boxes against its mirror
      {0.0035, 0.0036, 0.0010, "same shape"},    // flange STL against IGES: symmetric
      {0.0038, 0.0038, 0.0, "same shape"},       // box against its copy with 8 x 8 faces
      {0.0034, 0.0746, 0.0746, "same shape"},    // chiral tripod against its subdivided copy
      {0.1477, 0.1477, 0.0, "similar"},          // box against a 25% thicker box
      {0.6610, 0.6610, 0.0, "different"},        // box against a box of other proportions
      {0.6444, 0.6439, chiral, "different"},     // bracket against flange
      // The edges of the rule.
      {0, 0, 0, "same shape"},                     // a symmetric part is its own mirror image
      {same, same * ratio, chiral, "same shape"},  // mirror not clearly nearer
      {same * 3, same, chiral, "mirror image"},    // only the mirror is near
      {same * 3, same * 1.01, chiral, "similar"},  // mirror far nearer, but not near enough
      // A symmetric part within the noise: a nearer mirror is noise, never a mirror image.
      {0.004, 0.001, noise, "same shape"},
      {0.004, 0.001, noise * 1.01, "mirror image"},
      {0.004, 0.001, std::nullopt, "same shape"},
      {same, std::nullopt, std::nullopt, "same shape"},
      {similar, 1.5, chiral, "similar"},
      {1.5, similar, chiral, "similar"},  // near the mirror image only
      {similar * 1.01, std::nullopt, std::nullopt, "different"},
      {1.5, similar * 1.01, chiral, "different"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShapeComparison::verdict(c.overall, c.mirror, c.chirality), c.verdict)
        << c.overall << " / " << (c.mirror ? *c.mirror : -1) << " / "
        << (c.chirality ? *c.chirality : -1);
  }
}

TEST(ShapeComparison, VerdictMentionsASizeDifferenceFromTheThreshold) {
  const double at = ShapeComparison::kSizeMention;
  struct Case {
    std::optional<double> ratio;
    std::optional<double> growth;
    const char* verdict;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "same shape"},
      {1.0, 0.0, "same shape"},
      {std::nextafter(at, 0.0), 0.04, "same shape"},
      {at, 0.04, "same shape, 1.1x larger"},
      {3.03, 1.1, "same shape, 3.0x larger"},
      {3.03, -1.1, "same shape, 3.0x smaller"},
      {3.03, std::nullopt, "same shape, size ratio 3.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShapeComparison::withSize("same shape", c.ratio, c.growth), c.verdict)
        << (c.ratio ? *c.ratio : -1);
  }
  EXPECT_EQ(ShapeComparison::withSize("similar", 3.03, 1.1), "similar, 3.0x larger");
  EXPECT_EQ(ShapeComparison::withSize("different", 3.03, 1.1), "different");
}

TEST(ShapeComparison, ScoreFallsLinearlyToZero) {
  EXPECT_EQ(ShapeComparison::score(0), 100.0);
  EXPECT_DOUBLE_EQ(ShapeComparison::score(0.25 * ShapeComparison::kScoreScale), 75.0);
  EXPECT_EQ(ShapeComparison::score(ShapeComparison::kScoreScale), 0.0);
  EXPECT_EQ(ShapeComparison::score(3.0 * ShapeComparison::kScoreScale), 0.0);
}

TEST(ShapeComparison, PartAgainstItselfIsTheSameShape) {
  PartSignature a = signature("a", "0.25 0.25", "0.5", "0.5 0 0.5 ");
  Comparison c = ShapeComparison::compare(a, a);
  ASSERT_TRUE(c.error.empty()) << c.error;
  ASSERT_EQ(c.descriptors.size(), 2u);
  EXPECT_EQ(c.descriptors[0].distance, 0.0);
  EXPECT_EQ(c.descriptors[1].distance, 0.0);
  EXPECT_EQ(c.overall, 0.0);
  EXPECT_EQ(c.mirror, 0.5);
  EXPECT_EQ(c.verdict, "same shape");
}

TEST(ShapeComparison, MirrorDistanceUsesAsMirrorAgainstBsSignature) {
  PartSignature a = signature("a", "0.25 0.25", "0.5", "0.5 0 0.5 ");
  PartSignature b = signature("b", "0.5 0", "0.5", "0.25 0.25 0.5 ");
  Comparison c = ShapeComparison::compare(a, b);
  ASSERT_TRUE(c.error.empty()) << c.error;
  EXPECT_DOUBLE_EQ(*c.descriptors[0].distance, 0.5);
  EXPECT_DOUBLE_EQ(*c.descriptors[1].distance, 0.0);
  EXPECT_DOUBLE_EQ(*c.overall, 0.5);
  EXPECT_DOUBLE_EQ(*c.mirror, 0.0);
  EXPECT_EQ(c.verdict, "mirror image");
}

TEST(ShapeComparison, SizeRatioAndSearchDistanceLeaveTheVerdictOnTheShape) {
  PartSignature a = signature("a", "0.25 0.25", "0.5", "0.5 0 0.5 ");
  PartSignature b = a;
  // The same shape at twice the size: extents x2, area x4, volume x8, so the terms e1 (weight
  // 1/2), e2, e3 and area / e1 grow by 2 and volume / e1 by 4: a weighted mean of 5.5/4.5 ln 2.
  a.entries[6].second = "10 4 2 16 16";
  b.entries[6].second = "20 8 4 64 128";
  Comparison c = ShapeComparison::compare(a, b);
  ASSERT_TRUE(c.error.empty()) << c.error;
  EXPECT_EQ(c.overall, 0.0);
  ASSERT_TRUE(c.sizeRatio.has_value());
  EXPECT_NEAR(*c.sizeRatio, std::pow(2.0, 5.5 / 4.5), 1e-12);
  ASSERT_TRUE(c.distance.has_value());
  EXPECT_NEAR(*c.distance, SizeDistance::kWeight * 5.5 / 4.5 * std::log(2.0), 1e-12);
  EXPECT_EQ(c.verdict, "same shape, 2.3x larger");
  EXPECT_EQ(ShapeComparison::compare(b, a).verdict, "same shape, 2.3x smaller");

  // Fewer than five size values on one side: neither is given, the rest is.
  b.entries[6].second = "20 8 4";
  c = ShapeComparison::compare(a, b);
  ASSERT_TRUE(c.error.empty()) << c.error;
  EXPECT_FALSE(c.sizeRatio.has_value());
  EXPECT_FALSE(c.distance.has_value());
  EXPECT_EQ(c.verdict, "same shape");
}

TEST(ShapeComparison, DescriptorsThatCannotBeComparedGiveANote) {
  PartSignature a = signature("a", "0.25 0.25", "0.5", "");
  PartSignature b = signature("b", "0.5", "0.5", "");
  b.entries[3].first = std::string("C_precond");
  b.entries[4].first = std::string("C");  // no B in b
  Comparison c = ShapeComparison::compare(a, b);
  ASSERT_EQ(c.descriptors.size(), 2u);
  EXPECT_FALSE(c.descriptors[0].distance);
  EXPECT_NE(c.descriptors[0].note.find("2 against 1"), std::string::npos) << c.descriptors[0].note;
  EXPECT_FALSE(c.descriptors[1].distance);
  EXPECT_NE(c.descriptors[1].note.find("missing in b"), std::string::npos);
  // The concatenations differ in length too: no overall distance, no verdict.
  EXPECT_FALSE(c.error.empty());
  EXPECT_TRUE(c.verdict.empty());
}

TEST(ShapeComparison, MissingConcatenationIsAnErrorNamingThePart) {
  PartSignature a = signature("a.stl", "1", "1", "1 1 ");
  PartSignature b = signature("b.stl", "1", "1", "1 1 ");
  b.entries.resize(5);  // stopped before the closing entries
  Comparison c = ShapeComparison::compare(a, b);
  EXPECT_NE(c.error.find("b.stl"), std::string::npos) << c.error;
  EXPECT_TRUE(c.verdict.empty());
  EXPECT_EQ(c.descriptors.size(), 2u);  // per-descriptor distances are still given
  // Without a mirror concatenation the verdict rests on the overall distance alone.
  PartSignature noMirror = signature("c", "1", "1", "");
  noMirror.entries.pop_back();
  Comparison d = ShapeComparison::compare(noMirror, noMirror);
  EXPECT_FALSE(d.mirror);
  EXPECT_EQ(d.verdict, "same shape");
}

TEST(ShapeComparison, MirrorImageOnlyForAPartChiralBeyondTheNoise) {
  // Signatures of three values (first descriptor two, second one); the mirror vector is the
  // last argument.
  struct Case {
    const char* what;
    const char* aFirst;
    const char* aMirror;
    const char* bFirst;
    const char* verdict;
  };
  const Case cases[] = {
      // Chiral: B's signature is A's mirror signature.
      {"chiral part against its mirror", "0.4 0.1", "0.1 0.4 0.5", "0.1 0.4", "mirror image"},
      // Symmetric within the noise (own mirror distance 0.0012): a mirror nearer than the direct
      // signature is noise.
      {"symmetric part, mirror slightly nearer", "0.5 0", "0.4994 0.0006 0.5", "0.4994 0.0006",
       "same shape"},
  };
  for (const Case& c : cases) {
    PartSignature a = signature("a", c.aFirst, "0.5", c.aMirror);
    PartSignature b = signature("b", c.bFirst, "0.5", c.aMirror);
    Comparison r = ShapeComparison::compare(a, b);
    ASSERT_TRUE(r.error.empty()) << c.what << ": " << r.error;
    ASSERT_TRUE(r.chirality.has_value()) << c.what;
    EXPECT_EQ(r.verdict, c.verdict) << c.what << ": overall " << *r.overall << " mirror "
                                    << *r.mirror << " chirality " << *r.chirality;
  }
}

}  // namespace
}  // namespace varnex::cli
