/*
 * Runs the complete signature computation on small in-memory triangle soups and checks what comes
 * out, after first checking the default specification file. Compute builds a mesh from a soup,
 * calls PLMSimilarOper::computeSignature and copies both result lists into a Signature. Find then
 * picks a value by key, Numbers parses it and L1 measures how far two of them lie apart. Strings
 * are compared exactly where triangle order must not matter, and distance ratios are used where a
 * shape is mirrored, moved or subdivided.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/descriptors/DescriptorTestParts.h"
#include "platform/descriptors/detail/ComponentParameters.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/services/PLMBasicFileUtilities.h"
#include "platform/similarity/TAVSimilarSpecifications.h"
#include "signature/PLMSimilarOper.h"

namespace {

using namespace descriptor_test;
using varnex::descriptors::detail::ComponentParameters;
using varnex::descriptors::detail::Parameter;

// Keys and values are paired by position, so Find relies on values being at least as long as keys.
// The code starts as a failure, so an unfilled Signature cannot pass for a result.
struct Signature {
  HRESULT code = E_FAIL;
  std::vector<std::string> keys;
  std::vector<std::string> values;

  const std::string* Find(const std::string& key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
};

// The three null arguments ask for the default specification set, signature names and mirror
// names. The kit's lists count from 1, the vectors filled from them from 0.
Signature Compute(const Soup& soup) {
  TAV3DMeshRep* mesh = MakeMesh(soup);
  TAVListValTAVUnicodeString keys, values;
  Signature out;
  out.code = PLMSimilarOper::computeSignature(mesh, keys, values, nullptr, nullptr, nullptr);
  mesh->Destroy();
  for (int i = 1; i <= keys.Size(); ++i) out.keys.push_back(keys[i].ToUtf8());
  for (int i = 1; i <= values.Size(); ++i) out.values.push_back(values[i].ToUtf8());
  return out;
}

// Parsing stops at the first token that is not a number, so a size check on the result also shows
// that the text was numeric that far. A trailing blank adds nothing: "0.5 0.25 " gives two
// numbers.
std::vector<float> Numbers(const std::string& text) {
  std::vector<float> out;
  std::istringstream in(text);
  float v;
  while (in >> v) out.push_back(v);
  return out;
}

// Compares the common prefix alone: {1, 2, 3} against {1, 0} gives 2, and an empty vector gives 0
// against anything. A difference in length therefore has to be checked separately.
double L1(const std::vector<float>& a, const std::vector<float>& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) d += std::fabs(a[i] - b[i]);
  return d;
}

TEST(DefaultSpecificationFile, ListsTheSixDescriptorsInOrder) {
  TAVUnicodeString path;
  ASSERT_GE(PLMBasicFileUtilities::locateSimilarSpecs(path), 0) << path.ToUtf8();
  TAVSimilarSpecifications* specs = TAVSimilarSpecifications::Create();
  ASSERT_GE(specs->LoadFromFile(path), 0) << specs->LastLoadError();
  int version = 0, count = 0;
  specs->GetVersion(version);
  specs->GetNbDescriptors(count);
  EXPECT_EQ(version, 422);
  ASSERT_EQ(count, 6);
  TAVRawCollint pairs(0);
  specs->GetNbSpecsPerDescriptor(pairs);
  const char* const names[] = {
      "SDD_2016",        "SVLF_2016_pca",        "ART3D_2015_surf_pca",
      "SDD_2016_mirror", "SVLF_2016_pca_mirror", "ART3D_2015_surf_pca_mirror"};
  const char* const families[] = {"SDD", "SVLF", "ART3D", "SDD", "SVLF", "ART3D"};
  // Three components serve six descriptors through d % 3, the second half being the mirrored runs:
  // d = 4 uses SimilarSVLFLate again, now with mirror expected as "1".
  const char* const components[] = {"SimilarSDDLate", "SimilarSVLFLate", "SimilarARTLate"};
  const char* const meta[] = {"family", "name", "code", "signatureMeta", "preconditionMeta"};
  // Key/value pairs are numbered through the whole set and not per descriptor, so this counter
  // must survive the outer loop. It is incremented before use because the first pair is number 1.
  int position = 0;
  for (int d = 0; d < 6; ++d) {
    SCOPED_TRACE(names[d]);
    std::map<std::string, std::string> section;
    for (int k = 0; k < pairs[d + 1]; ++k) {
      TAVUnicodeString key, value;
      ASSERT_GE(specs->GetKeyValueAt(++position, key, value), 0);
      section[key.ToUtf8()] = value.ToUtf8();
    }
    for (const char* required : meta) EXPECT_EQ(section.count(required), 1u) << required;
    EXPECT_EQ(section["signatureMeta"], names[d]);
    EXPECT_EQ(section["family"], families[d]);
    // Every parameter of the component is written with its default (mirror aside), and nothing
    // else is: no key the component does not read, no resource file.
    const std::span<const Parameter> table = ComponentParameters(components[d % 3]);
    for (const Parameter& p : table) {
      const std::string expected =
          std::string(p.key) == "mirror" ? (d < 3 ? "0" : "1") : std::to_string(p.fallback);
      EXPECT_EQ(section[p.key], expected) << p.key;
    }
    // Equal sizes rule out a key that is neither meta data nor a component parameter. A missing
    // parameter cannot hide behind operator[], which would insert it empty, because the comparison
    // above has then already failed.
    EXPECT_EQ(section.size(), std::size(meta) + table.size());
  }
  specs->Release();
}

TEST(DescriptorSignature, DefaultSignatureHasEveryEntry) {
  const Signature s = Compute(Bracket());
  ASSERT_EQ(s.code, S_OK);
  const std::vector<std::string> expected = {"_TriangleCount",
                                             "SDD_2016_precond",
                                             "SDD_2016",
                                             "SVLF_2016_pca_precond",
                                             "SVLF_2016_pca",
                                             "ART3D_2015_surf_pca_precond",
                                             "ART3D_2015_surf_pca",
                                             "SDD_2016_mirror_precond",
                                             "SDD_2016_mirror",
                                             "SVLF_2016_pca_mirror_precond",
                                             "SVLF_2016_pca_mirror",
                                             "ART3D_2015_surf_pca_mirror_precond",
                                             "ART3D_2015_surf_pca_mirror",
                                             "shconcat_signature",
                                             "shconcat_precond",
                                             "shconcat_code",
                                             "_ShapeHashKey",
                                             "shconcat_signature_mirror"};
  EXPECT_EQ(s.keys, expected);
  const std::pair<const char*, std::size_t> counts[] = {
      {"SDD_2016", 160},        {"SVLF_2016_pca", 128},        {"ART3D_2015_surf_pca", 128},
      {"SDD_2016_mirror", 160}, {"SVLF_2016_pca_mirror", 128}, {"ART3D_2015_surf_pca_mirror", 128}};
  for (const auto& [key, n] : counts) {
    ASSERT_NE(s.Find(key), nullptr) << key;
    EXPECT_EQ(Numbers(*s.Find(key)).size(), n) << key;
  }
  // The concatenation holds the three unmirrored signatures end to end: 160 + 128 + 128 = 416.
  EXPECT_EQ(Numbers(*s.Find("shconcat_signature")).size(), 416u);
  EXPECT_EQ(Numbers(*s.Find("shconcat_precond")).size(), 5u);
  EXPECT_EQ(*s.Find("shconcat_code"), "SDD16-SVLF16-ART15");
}

TEST(DescriptorSignature, SameTrianglesInAnyOrderGiveTheSameStrings) {
  const Soup part = Bracket();
  const Signature a = Compute(part);
  const Signature b = Compute(Shuffled(part, 17));
  ASSERT_EQ(a.code, S_OK);
  // The formatted text is compared, not rounded numbers, so even a last-digit difference caused by
  // summing triangles in another order would fail here.
  EXPECT_EQ(a.values, b.values);
  ASSERT_NE(a.Find("_ShapeHashKey"), nullptr);
  // 32 characters is the length of an MD5 digest written in hexadecimal.
  EXPECT_EQ(a.Find("_ShapeHashKey")->size(), 32u);
  EXPECT_EQ(*a.Find("_ShapeHashKey"), *b.Find("_ShapeHashKey"));
}

TEST(DescriptorSignature, MirrorConcatenationFindsTheMirrorImage) {
  const Soup a = Tripod();
  const Signature plain = Compute(a);
  const Signature mirrored = Compute(Moved(Mirrored(a), 4, 0.5));
  ASSERT_EQ(plain.code, S_OK);
  ASSERT_EQ(mirrored.code, S_OK);
  const std::vector<float> mirrorOfA = Numbers(*plain.Find("shconcat_signature_mirror"));
  const std::vector<float> signatureOfA = Numbers(*plain.Find("shconcat_signature"));
  const std::vector<float> signatureOfMirror = Numbers(*mirrored.Find("shconcat_signature"));
  ASSERT_EQ(mirrorOfA.size(), 416u);
  const double toMirror = L1(mirrorOfA, signatureOfMirror);
  const double toSelf = L1(mirrorOfA, signatureOfA);
  std::printf("mirror concatenation of A: %.4f to mirror(A), %.4f to A\n", toMirror, toSelf);
  // The part must be chiral for this ratio to mean anything: for a symmetric one, A and its mirror
  // image would lie about equally far from the mirror concatenation.
  EXPECT_LT(toMirror, 0.5 * toSelf);
}

// Another tessellation of a part must stay much nearer to it than its mirror image is: the
// descriptors' own noise is small against what a reflection changes (an order of magnitude).
TEST(DescriptorSignature, RetessellationIsFarNearerThanTheMirrorImage) {
  // Chiral parts: a tripod of arms of three lengths, and a twisted chain of flat cells.
  const Soup parts[] = {
      Tripod(), Cells({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 1, 1}}, {1, 0.8, 0.6})};
  for (const Soup& a : parts) {
    const Signature plain = Compute(a);
    const Signature finer = Compute(Moved(Subdivided(Subdivided(a)), 5, 2.0));
    const Signature mirrored = Compute(Moved(Mirrored(a), 6, 0.5));
    ASSERT_EQ(plain.code, S_OK);
    ASSERT_EQ(finer.code, S_OK);
    ASSERT_EQ(mirrored.code, S_OK);
    const std::vector<float> signatureOfA = Numbers(*plain.Find("shconcat_signature"));
    const double toFiner = L1(signatureOfA, Numbers(*finer.Find("shconcat_signature")));
    const double toMirror = L1(signatureOfA, Numbers(*mirrored.Find("shconcat_signature")));
    std::printf("A to its finer copy %.4f, to its mirror image %.4f\n", toFiner, toMirror);
    // With a mirror distance of 0.5, for example, the finer copy has to stay below 0.05.
    EXPECT_LT(10 * toFiner, toMirror);
  }
}

TEST(DescriptorSignature, OnlyDegenerateTrianglesGiveNoDescriptor) {
  // Nine coordinates make a triangle, so these 18 are two: one with collinear corners, one with a
  // repeated corner. Both have zero area, yet they are counted, and the call succeeds with no
  // further entry. A mesh without triangles fails instead.
  const Signature s = Compute({0, 0, 0, 1, 1, 1, 2, 2, 2, 4, 4, 4, 4, 4, 4, 0, 1, 0});
  EXPECT_EQ(s.code, S_OK);
  EXPECT_EQ(s.keys, std::vector<std::string>{"_TriangleCount"});
  EXPECT_EQ(s.values, std::vector<std::string>{"2"});
}

}  // namespace
