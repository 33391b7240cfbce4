// The signature service over the engine's own factory, default specification file and
// descriptor components: no test double involved.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "SignatureFixture.h"
#include "platform/scene/TAVRep.h"
#include "signature/PLMSimilarKeys.h"
#include "signature/PLMSimilarOper.h"
#include "support/StdoutCapture.h"
#include "support/TestMeshes.h"

namespace varnex::testing {
namespace {

using Strings_ = std::vector<std::string>;

// Reads blank-separated numbers until the text ends or a token does not parse, so "0.25 -0.25 0.5"
// gives 1 with a count of 3 and an empty string gives 0 with a count of 0. The count is what tells
// a complete descriptor from a shortened one with the same sum.
double SumOfAbsolutes(const std::string& values, std::size_t* count = nullptr) {
  std::istringstream in(values);
  double sum = 0.0;
  double x = 0.0;
  std::size_t n = 0;
  while (in >> x) {
    sum += std::fabs(x);
    ++n;
  }
  if (count != nullptr) *count = n;
  return sum;
}

struct Output {
  HRESULT code;
  Strings_ keys;
  Strings_ values;
  std::string out;
};

Output RunDefault(const TAV3DRep* rep) {
  TAVListValTAVUnicodeString keys;
  TAVListValTAVUnicodeString values;
  // Capturing starts before the call so that its messages land in out. Finish runs last in the
  // return below, because a braced list is evaluated left to right.
  StdoutCapture capture;
  const HRESULT code =
      PLMSimilarOper::computeSignature(rep, keys, values, nullptr, nullptr, nullptr);
  return Output{code, Strings(keys), Strings(values), capture.Finish()};
}

TEST(SignatureWithTheEngine, DefaultSignatureOfAMesh) {
  TAVRepPtr<TAV3DMeshRep> mesh = MakeFan(40);
  // Counted once the mesh exists, so the equal count after the first run shows that it left no
  // additional representation alive.
  const long live = TAVRep::GetLiveCount();
  const Output first = RunDefault(mesh.get());
  ASSERT_EQ(first.code, S_OK) << first.out;
  EXPECT_EQ(first.out, "") << "no failure or dimension message";
  ASSERT_EQ(first.keys.size(), 18u);
  ASSERT_EQ(first.values.size(), 18u);
  EXPECT_EQ(first.keys[0], PLMSimilarKeys::kTriangleCount);
  EXPECT_EQ(first.values[0], "40");
  const Strings_ names{"SDD_2016",        "SVLF_2016_pca",        "ART3D_2015_surf_pca",
                       "SDD_2016_mirror", "SVLF_2016_pca_mirror", "ART3D_2015_surf_pca_mirror"};
  const std::vector<std::size_t> sizes{160, 128, 128, 160, 128, 128};
  for (std::size_t d = 0; d < names.size(); ++d) {
    SCOPED_TRACE(names[d]);
    // Entry 0 is the triangle count and two entries follow per descriptor, precondition then
    // signature. Descriptor 0 thus has its signature at 2 and descriptor 5 at 12, which puts the
    // closing entries at 13 to 17.
    EXPECT_EQ(first.keys[2 + 2 * d], names[d]);
    std::size_t count = 0;
    EXPECT_NEAR(SumOfAbsolutes(first.values[2 + 2 * d], &count), 1.0, 1e-3);
    EXPECT_EQ(count, sizes[d]);
  }
  EXPECT_EQ(
      Strings_(first.keys.begin() + 13, first.keys.end()),
      (Strings_{PLMSimilarKeys::kSignature, PLMSimilarKeys::kPrecondition, PLMSimilarKeys::kCode,
                PLMSimilarKeys::kShapeHashKey, PLMSimilarKeys::kSignatureMirror}));
  // Each per-name part is a third of a normalised descriptor.
  EXPECT_NEAR(SumOfAbsolutes(first.values[13]), 1.0, 1e-3);
  EXPECT_NEAR(SumOfAbsolutes(first.values[17]), 1.0, 1e-3);
  EXPECT_EQ(first.values[16].size(), 32u);
  EXPECT_EQ(TAVRep::GetLiveCount(), live);

  // Same input, same output, bit for bit.
  const Output second = RunDefault(mesh.get());
  EXPECT_EQ(second.keys, first.keys);
  EXPECT_EQ(second.values, first.values);
}

}  // namespace
}  // namespace varnex::testing
