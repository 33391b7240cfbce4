// The query string: the values of a default signature joined by single blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SignatureFixture.h"
#include "platform/kit/TAVError.h"
#include "platform/scene/TAVRep.h"
#include "signature/PLMSimilarOper.h"
#include "support/StdoutCapture.h"

namespace varnex::testing {
namespace {

class QueryTest : public SignatureTest {
 protected:
  // The output starts with old text, so an exact match on the result also shows that the call
  // replaces the content instead of adding to it.
  std::string Query(const TAV3DRep* rep, const std::string& before = "previous text") {
    TAVUnicodeString out = TAVUnicodeString::FromUtf8(before);
    StdoutCapture capture;
    PLMSimilarOper::computeSignatureForJSONQuery(rep, out);
    return out.ToUtf8();
  }
};

TEST_F(QueryTest, JoinsTheValuesWithSingleBlanks) {
  struct Case {
    const char* what;
    std::string specs;
    std::vector<DescriptorScript> scripts;
    std::string expected;
  };
  // With version 417 no closing values follow the descriptors. Signature values are divided by the
  // sum of their magnitudes: 1, -1, 2 has the sum 4 and gives 0.25 -0.25 0.5.
  const std::vector<Case> cases = {
      {"only the triangle count", SpecText(418, {}), {Values({})}, "4"},
      // Values "4", "" and "0.25 -0.25 0.5": the empty one still has its place.
      {"an empty value between two",
       SpecText(417, {{"a", "SDD", "x", "c"}}),
       {Values({1, -1, 2})},
       "4  0.25 -0.25 0.5"},
      {"values holding blanks",
       SpecText(417, {{"a", "SDD", "x", "c"}, {"b", "SDD", "y", "d"}}),
       {Values({1}, {2, 3}), Values({1, 1})},
       "4 2 3 1  0.5 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseSpecFile(c.specs);
    Script("SDD", c.scripts);
    EXPECT_EQ(Query(mesh_.get()), c.expected);
  }
}

TEST_F(QueryTest, RepresentationWithoutTrianglesGivesTheCountAlone) {
  TAVRepPtr<TAV3DMeshRep> empty = MakeEmptyMesh();
  EXPECT_EQ(Query(empty.get()), "0");
  EXPECT_EQ(Query(nullptr, ""), "0");
}

TEST_F(QueryTest, FailedComputationStillGivesWhatWasAppended) {
  // Family NONE has no component, so the second turn fails once the count 4 and the first
  // descriptor's entries are in the lists: precondition 5, then 1 and 3 divided by 4. The query
  // joins these and reports no failure.
  UseSpecFile(SpecText(417, {{"a", "SDD", "x", "c"}, {"b", "NONE", "y", "d"}}));
  Script("SDD", {Values({1, 3}, {5})});
  EXPECT_EQ(Query(mesh_.get()), "4 5 0.25 0.75");
}

TEST_F(QueryTest, PlatformErrorLeavesTheOutputAsItWas) {
  UseSpecFile(SpecText(418, {{"a", "SDD", "SDD_2016", "c"}}));
  DescriptorScript raising = Values({1});
  raising.raiseAt = RaisePoint::Generate;
  Script("SDD", {raising});
  TAVUnicodeString out("keep me");
  TAVError* caught = nullptr;
  {
    StdoutCapture capture;
    try {
      PLMSimilarOper::computeSignatureForJSONQuery(mesh_.get(), out);
    } catch (TAVError* error) {
      caught = error;
    }
  }
  // The fatal assertion ends the test when nothing was thrown, so the cleaner below gets a
  // non-null error.
  ASSERT_NE(caught, nullptr);
  _err_cleaner_ cleaner(caught);
  EXPECT_EQ(caught, Probe("SDD").raised);
  EXPECT_EQ(out.ToUtf8(), "keep me");
  // The count equals the one taken at set-up, so the thrown error leaves no representation behind.
  EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);
}

TEST_F(QueryTest, FullDefaultSignatureStartsWithTheTriangleCount) {
  TAVRepPtr<TAV3DMeshRep> fan = MakeFan(12);
  UseSpecFile(SpecText(418, {{"SDD_2016", "SDD", "SDD_2016", "c1"},
                             {"SVLF_2016_pca", "SVLF", "SVLF_2016_pca", "c2"},
                             {"ART3D_2015_surf_pca", "ART3D", "ART3D_2015_surf_pca", "c3"}}));
  // A missing precondition gives an empty entry, seen as two blanks in a row: after 12 for SDD and
  // after 0.5 0.5 for SVLF. ART3D has one, so its 6 stands before its signature, 4/4 = 1.
  Script("SDD", {Values({1, 1})});
  Script("SVLF", {Values({2})});
  Script("ART3D", {Values({4}, {6})});
  // 12, then per descriptor its precondition and signature, then the four closing values.
  EXPECT_EQ(Query(fan.get()),
            "12  0.5 0.5  1 6 1 0.166667 0.166667 0.333333 0.333333 6 c1-c2-c3 " + Md5("10000000"));
}

}  // namespace
}  // namespace varnex::testing
