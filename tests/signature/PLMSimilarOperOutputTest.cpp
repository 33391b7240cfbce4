// Descriptor output: precondition and signature strings, normalisation, the integer string
// behind the hash key, the per-name string, the dimension check and the concatenations.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "SignatureFixture.h"
#include "signature/PLMSimilarKeys.h"
#include "signature/PLMSimilarOper.h"

namespace varnex::testing {
namespace {

using Strings_ = std::vector<std::string>;

// A NaN makes the sum NaN, which passes no greater-than test, so the values of that case stay
// unscaled; in the integer string NaN becomes 0.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class OutputTest : public SignatureTest {
 protected:
  // One descriptor of family SDD whose signature name is name, run with the given name lists.
  SignatureRun RunOne(const DescriptorScript& script, const Strings_& names,
                      const Strings_& mirrors, const std::string& name = "S", int version = 418) {
    // Resetting first lets a table of cases call this in a loop, each with its own specification
    // and script. It does not empty traces_: KeysDependOnTheVersion counts the traces of its four
    // runs together.
    ResetEngine();
    UseSpecFile(SpecText(version, {{"S", "SDD", name, "cS"}}));
    Script("SDD", {script});
    TAVListValTAVUnicodeString nameList = List(names);
    TAVListValTAVUnicodeString mirrorList = List(mirrors);
    return Compute(nullptr, &nameList, &mirrorList);
  }
};

// Each case follows one descriptor from raw values to entries. {1, -1, 2} has an absolute sum of
// 4, so it becomes 0.25 -0.25 0.5; times 10,000,000, cut to integers and joined without
// separators, that is the text behind the hash key. The per-name string divides once more by the
// length of the name list, also for a mirror match: with three names 0.25 becomes 0.0833333.
TEST_F(OutputTest, WorkedValues) {
  struct Case {
    const char* what;
    DescriptorScript script;
    Strings_ names;
    Strings_ mirrors;
    std::string precondition;
    std::string normalised;
    // An absent value here means that the hash key is not compared, whereas in the two fields
    // below it means that the entry must be missing.
    std::optional<std::string> integers;  // checked through the hash key when it is appended
    std::optional<std::string> concat;    // PLMSimilarKeys::kSignature
    std::optional<std::string> mirror;    // PLMSimilarKeys::kSignatureMirror
  };
  // The lists decide which closing entries exist: an empty list is met by zero matches and yields
  // an empty entry, while an unmatched {"X"} yields none. Cutting instead of rounding shows at the
  // threshold: 1e-5f lies just below 0.00001, so times 10,000,000 it gives 99, not 100. In the
  // saturating case 1000 times 10,000,000 exceeds the 32-bit range and ends at 2147483647. With no
  // names, 0.5 / 0 gives inf and 0 / 0 gives nan.
  const std::vector<Case> cases = {
      {"precondition values", Values({}, {1, 2.5f, 3}), {"S"}, {}, "1 2.5 3", "", "", "", ""},
      {"normalised by the sum of absolute values",
       Values({1, -1, 2}),
       {"S"},
       {"X"},
       "",
       "0.25 -0.25 0.5",
       "2500000-25000005000000",
       "0.25 -0.25 0.5",
       std::nullopt},
      {"per-name string over three names",
       Values({1, -1, 2}),
       {"X", "Y", "Z"},
       {"S"},
       "",
       "0.25 -0.25 0.5",
       std::nullopt,
       std::nullopt,
       "0.0833333 -0.0833333 0.166667 "},
      {"zeros are not normalised", Values({0, 0, 0}), {"S"}, {}, "", "0 0 0", "000", "0 0 0", ""},
      {"no signature values", Values({}), {"S"}, {}, "", "", "", "", ""},
      {"sum equal to the threshold is not normalised",
       Values({1e-5f}),
       {"S"},
       {},
       "",
       "1e-05",
       "99",
       "1e-05",
       ""},
      {"sum above the threshold is normalised",
       Values({2e-5f}),
       {"S"},
       {},
       "",
       "1",
       "10000000",
       "1",
       ""},
      // 1e-8 is lost against 1 in single precision: the sum is 1 and 1 stays 1.
      {"sum kept in single precision",
       Values({1, 1e-8f}),
       {"S"},
       {},
       "",
       "1 1e-08",
       "100000000",
       "1 1e-08",
       ""},
      // 1/25 and 24/25 in single precision give 399999 instead of 400000.
      {"quotient in double precision",
       Values({1, 24}),
       {"S"},
       {},
       "",
       "0.04 0.96",
       "4000009600000",
       "0.04 0.96",
       ""},
      // 2/3 times 10,000,000 in single precision gives 6666667.
      {"product in double precision",
       Values({2, 1}),
       {"S"},
       {},
       "",
       "0.666667 0.333333",
       "66666663333333",
       "0.666667 0.333333",
       ""},
      {"integers saturate",
       Values({1000, kNaN, -1000}),
       {"S"},
       {},
       "",
       "1000 nan -1000",
       "21474836470-2147483648",
       "1000 nan -1000",
       ""},
      {"empty name list divides by zero",
       Values({1, -1, 0}),
       {},
       {"S"},
       "",
       "0.5 -0.5 0",
       "5000000-50000000",
       "",
       "inf -inf nan "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SignatureRun run = RunOne(c.script, c.names, c.mirrors);
    EXPECT_EQ(run.code, S_OK);
    EXPECT_EQ(run.Value("S_pre"), c.precondition);
    EXPECT_EQ(run.Value("S"), c.normalised);
    if (c.integers) {
      EXPECT_EQ(run.Value(PLMSimilarKeys::kShapeHashKey), Md5(*c.integers));
    }
    EXPECT_EQ(run.Value(PLMSimilarKeys::kSignature), c.concat);
    EXPECT_EQ(run.Value(PLMSimilarKeys::kSignatureMirror), c.mirror);
  }
}

// Failing calls are counted from 1, and 0 means no failure. Signature values are read twice, first
// for the sum and then for the text, so with three values calls 1 to 3 sum and calls 4 to 6
// format. A failure while summing leaves both strings empty; one while formatting keeps what was
// written before it.
TEST_F(OutputTest, FailedReads) {
  auto failing = [](std::vector<float> signature, std::vector<float> precondition,
                    unsigned failSignatureCall, unsigned failPreconditionCall,
                    HRESULT signatureCount = S_OK, HRESULT preconditionCount = S_OK) {
    DescriptorScript script = Values(std::move(signature), std::move(precondition));
    script.failSignatureCall = failSignatureCall;
    script.failPreconditionCall = failPreconditionCall;
    script.signatureCountCode = signatureCount;
    script.preconditionCountCode = preconditionCount;
    return script;
  };
  struct Case {
    const char* what;
    DescriptorScript script;
    std::string precondition;
    std::string normalised;
    std::string integers;
  };
  // Formatting stops at the failed read, yet the separator after that value is still written
  // unless it was the last one. Call 5 gives "0.25", a blank, nothing and another blank, without
  // the third value; call 6 gives "0.25 -0.25 " with the one blank that followed the second value.
  // The integer string has no separators and just ends early.
  const std::vector<Case> cases = {
      {"precondition count", failing({}, {1, 2}, 0, 0, S_OK, E_FAIL), "", "", ""},
      {"second precondition value", failing({}, {1, 2, 3}, 0, 2), "1  ", "", ""},
      {"last precondition value", failing({}, {1, 2, 3}, 0, 3), "1 2 ", "", ""},
      {"signature count", failing({1, -1, 2}, {}, 0, 0, E_FAIL), "", "", ""},
      {"signature value while summing", failing({1, -1, 2}, {}, 2, 0), "", "", ""},
      {"first value while formatting", failing({1, -1, 2}, {}, 4, 0), "", " ", ""},
      {"second value while formatting", failing({1, -1, 2}, {}, 5, 0), "", "0.25  ", "2500000"},
      {"last value while formatting", failing({1, -1, 2}, {}, 6, 0), "", "0.25 -0.25 ",
       "2500000-2500000"},
      {"a failed precondition read leaves the signature alone",
       failing({1, -1, 2}, {1, 2, 3}, 0, 2), "1  ", "0.25 -0.25 0.5", "2500000-25000005000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SignatureRun run = RunOne(c.script, {"S"}, {});
    EXPECT_EQ(run.code, S_OK);
    // The entries are appended all the same.
    EXPECT_EQ(run.keys,
              (Strings_{PLMSimilarKeys::kTriangleCount, "S_pre", "S", PLMSimilarKeys::kSignature,
                        PLMSimilarKeys::kPrecondition, PLMSimilarKeys::kCode,
                        PLMSimilarKeys::kShapeHashKey, PLMSimilarKeys::kSignatureMirror}));
    EXPECT_EQ(run.Value("S_pre"), c.precondition);
    EXPECT_EQ(run.Value("S"), c.normalised);
    EXPECT_EQ(run.Value(PLMSimilarKeys::kSignature),
              c.normalised);  // one name: per-name = normalised
    EXPECT_EQ(run.Value(PLMSimilarKeys::kShapeHashKey), Md5(c.integers));
  }
}

// The generation's code is not looked at: only whether a result came.
TEST_F(OutputTest, GenerateCodeIsNotLookedAt) {
  struct Case {
    const char* what;
    bool giveResult;
    HRESULT code;
    Strings_ keys;
    std::string out;
  };
  // Without a result the name S is not matched, so zero matches stand against one listed name and
  // one listed mirror, and just the triangle count remains. The call itself still returns S_OK.
  const std::vector<Case> cases = {
      {"a result with a failure code",
       true,
       E_FAIL,
       {PLMSimilarKeys::kTriangleCount, "S_pre", "S", PLMSimilarKeys::kSignature,
        PLMSimilarKeys::kPrecondition, PLMSimilarKeys::kCode, PLMSimilarKeys::kShapeHashKey,
        PLMSimilarKeys::kSignatureMirror},
       ""},
      {"no result with a success code",
       false,
       S_OK,
       {PLMSimilarKeys::kTriangleCount},
       "[PLMSimilarOper::computeSignature] GenerateDescriptor fail !!!!!!!!!! \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DescriptorScript script = Values({1, 3}, {2});
    script.giveResult = c.giveResult;
    script.generateCode = c.code;
    const SignatureRun run = RunOne(script, {"S"}, {"S"});
    EXPECT_EQ(run.code, S_OK);
    EXPECT_EQ(run.keys, c.keys);
    EXPECT_EQ(run.out, c.out);
  }
}

// Closing entries follow the match counts, not which names were found; the separators follow
// the count before each match; the precondition concatenation is replaced by every match of the
// surface descriptor's name; the code is read from the descriptor's own set.
TEST_F(OutputTest, MatchCountsDecideTheClosingEntries) {
  struct Case {
    const char* what;
    std::vector<SectionSpec> descriptors;  // all of family SDD; preconditions "1", "2", ...
    Strings_ names;
    int failCodeOfSet;  // set number (2 for the first turn) whose "code" cannot be read, or 0
    std::optional<std::string> signature;
    std::optional<std::string> code;
    std::optional<std::string> precondition;
  };
  // Both descriptors have the single value 1, normalised to 1 and divided by the list length,
  // hence 0.5 for two names and 1 for one. Two matches equal the length of {"A", "B"} though B
  // does not occur, and exceed the length of {"A"}, which drops the closing entries. The
  // precondition entry exists but is empty when no matched descriptor has the surface name.
  const std::vector<Case> cases = {
      {"one name matched twice fills a list of two",
       {{"d1", "SDD", "A", "cA"}, {"d2", "SDD", "A", "cA2"}},
       {"A", "B"},
       0,
       "0.5 0.5",
       "cA-cA2",
       ""},
      {"one name matched twice overfills a list of one",
       {{"d1", "SDD", "A", "cA"}, {"d2", "SDD", "A", "cA2"}},
       {"A"},
       0,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"the surface descriptor outside the list gives no precondition",
       {{"d1", "SDD", "SDD_2016", "c1"}, {"d2", "SDD", "ART3D_2015_surf_pca", "c3"}},
       {"SDD_2016"},
       0,
       "1",
       "c1",
       ""},
      {"a later surface descriptor replaces the precondition",
       {{"d1", "SDD", "ART3D_2015_surf_pca", "c1"}, {"d2", "SDD", "ART3D_2015_surf_pca", "c2"}},
       {"ART3D_2015_surf_pca", "X"},
       0,
       "0.5 0.5",
       "c1-c2",
       "2"},
      {"an unreadable code leaves its part empty",
       {{"d1", "SDD", "A", "cA"}, {"d2", "SDD", "B", "cB"}},
       {"A", "B"},
       2,
       "0.5 0.5",
       "-cB",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngine();
    UseSpecFile(SpecText(418, c.descriptors));
    Script("SDD", {Values({1}, {1}), Values({1}, {2}), Values({1}, {3})});
    const int failing = c.failCodeOfSet;
    // Just the read of "code" fails, and only in the chosen set, so the signature parts are
    // unaffected. The dash comes from the count of earlier matches, not from the text so far,
    // which is why "-cB" starts with one.
    Engine().OnCreate([failing](RecordingSpecifications& set, int number) {
      if (number != failing) return;
      set.SetFailure([](const std::string& operation, const std::string& argument) {
        return operation == "GetValue" && argument == "code";
      });
    });
    TAVListValTAVUnicodeString names = List(c.names);
    // A list that nothing matches keeps the mirror entry out; an empty one would be satisfied by
    // zero matches.
    TAVListValTAVUnicodeString noMirrors = List({"none"});
    const SignatureRun run = Compute(nullptr, &names, &noMirrors);
    EXPECT_EQ(run.code, S_OK);
    EXPECT_EQ(run.Value(PLMSimilarKeys::kSignature), c.signature);
    EXPECT_EQ(run.Value(PLMSimilarKeys::kCode), c.code);
    EXPECT_EQ(run.Value(PLMSimilarKeys::kPrecondition), c.precondition);
    EXPECT_EQ(run.Value(PLMSimilarKeys::kShapeHashKey).has_value(), c.signature.has_value());
  }
}

// Expected lengths are 160 for SDD_2016 and 128 for the two _pca names; the mirror name is not
// checked, as its 5 values bring no message. Zero values count as a wrong length too.
TEST_F(OutputTest, DimensionCheck) {
  struct Case {
    const char* name;
    int count;
    bool message;
  };
  const std::vector<Case> cases = {
      {"SDD_2016", 160, false},
      {"SDD_2016", 128, true},
      {"SDD_2016", 0, true},
      {"SVLF_2016_pca", 128, false},
      {"SVLF_2016_pca", 160, true},
      {"ART3D_2015_surf_pca", 128, false},
      {"ART3D_2015_surf_pca", 127, true},
      {"SDD_2016_mirror", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.count));
    const SignatureRun run = RunOne(
        Values(std::vector<float>(static_cast<std::size_t>(c.count), 1.0f)), {c.name}, {}, c.name);
    EXPECT_EQ(run.code, S_OK);
    const std::string expected =
        c.message ? "[PLMSimilarOper::computeSignature] ERROR fail ---- GOTtheKey " +
                        std::string(c.name) + " but inconsistent dim it is " +
                        std::to_string(c.count) + " !!!!!!!!!!! \n"
                  : "";
    EXPECT_EQ(run.out, expected);
    // Nothing else follows from it.
    EXPECT_TRUE(run.Value(c.name).has_value());
    EXPECT_TRUE(run.Value(PLMSimilarKeys::kShapeHashKey).has_value());
  }
}

TEST_F(OutputTest, KeysDependOnTheVersion) {
  struct Case {
    int version;
    bool named;
  };
  // 417 and 418 are the two sides of the switch: up to 417 the fixed legacy keys are written, from
  // 418 on the keys are built from the signature name. The values are the same in both forms.
  for (const Case& c : {Case{0, false}, Case{417, false}, Case{418, true}, Case{1000, true}}) {
    SCOPED_TRACE(c.version);
    // "SDD_2016" with 3 values: a dimension message only when names are read.
    const SignatureRun run = RunOne(Values({1, -1, 2}, {1}), {}, {}, "SDD_2016", c.version);
    const Strings_ keys =
        c.named ? Strings_{PLMSimilarKeys::kTriangleCount, "SDD_2016_pre", "SDD_2016"}
                : Strings_{PLMSimilarKeys::kTriangleCount, PLMSimilarKeys::kLegacyPrecondition,
                           PLMSimilarKeys::kLegacySignature};
    ASSERT_GE(run.keys.size(), 3u);
    EXPECT_EQ(Strings_(run.keys.begin(), run.keys.begin() + 3), keys);
    EXPECT_EQ(run.values[1], "1");
    EXPECT_EQ(run.values[2], "0.25 -0.25 0.5");
    // With empty lists the closing entries come in any case; the hash key too.
    EXPECT_EQ(run.Value(PLMSimilarKeys::kShapeHashKey), Md5("2500000-25000005000000"));
    EXPECT_EQ(run.out.empty(), !c.named);
    EXPECT_EQ(log_.With("GetValue signatureMeta").empty(), !c.named);
    EXPECT_EQ(log_.With("GetValue preconditionMeta").empty(), !c.named);
    EXPECT_EQ(log_.With("GetValue code").empty(), true) << "no name list holds the name";
  }
  // Only named signatures write the trace with the colon.
  EXPECT_EQ(traces_.With("succeeded! 0.25 -0.25 0.5:").size(), 2u);
  // The search text is also contained in the colon traces: four runs write one plain trace each
  // and the two named runs add one with a colon, which makes 6.
  EXPECT_EQ(traces_.With("succeeded! 0.25 -0.25 0.5").size(), 6u);
}

// Both signature names are in the default lists, yet at version 417 they are not read, so zero
// matches stand against non-empty lists and no closing entry is written. KeysDependOnTheVersion
// gets those entries at the same version because its lists are empty.
TEST_F(OutputTest, LegacyVersionMatchesNoName) {
  UseSpecFile(SpecText(417, {{"SDD_2016", "SDD", "SDD_2016", "c1"},
                             {"SDD_2016_mirror", "SDD", "SDD_2016_mirror", "c2"}}));
  Script("SDD", {Values({1})});
  const SignatureRun run = Compute();
  EXPECT_EQ(run.code, S_OK);
  EXPECT_EQ(run.keys,
            (Strings_{PLMSimilarKeys::kTriangleCount, PLMSimilarKeys::kLegacyPrecondition,
                      PLMSimilarKeys::kLegacySignature, PLMSimilarKeys::kLegacyPrecondition,
                      PLMSimilarKeys::kLegacySignature}));
}

// The divisor comes from the three default names: 1 / 2 / 3 gives 0.166667 for SVLF, and the
// single ART3D value gives 1 / 3. Descriptors this short bring dimension messages, which are not
// checked here.
TEST_F(OutputTest, ConcatenationsFollowTheDescriptorOrder) {
  UseSpecFile(SpecText(418, {{"b", "SVLF", "SVLF_2016_pca", "c2"},
                             {"a", "SDD", "SDD_2016", "c1"},
                             {"c", "ART3D", "ART3D_2015_surf_pca", "c3"},
                             {"d", "SDD", "SDD_2016_mirror", "m1"}}));
  Script("SVLF", {Values({1, 1}, {9})});
  Script("SDD", {Values({1, -1, 2}, {1}), Values({4})});
  Script("ART3D", {Values({2}, {7, 8})});
  // Both listed names occur, so two matches fill the mirror list. Its order plays no part: the
  // SVLF part leads the result although it is listed second.
  TAVListValTAVUnicodeString mirrors = List({"SDD_2016_mirror", "SVLF_2016_pca"});
  const SignatureRun run = Compute(nullptr, nullptr, &mirrors);
  EXPECT_EQ(run.code, S_OK);
  // The SVLF part first, one blank between parts and none at the end.
  EXPECT_EQ(run.Value(PLMSimilarKeys::kSignature),
            "0.166667 0.166667 0.0833333 -0.0833333 0.166667 0.333333");
  EXPECT_EQ(run.Value(PLMSimilarKeys::kCode), "c2-c1-c3");
  EXPECT_EQ(run.Value(PLMSimilarKeys::kPrecondition), "7 8");
  // Mirror parts in descriptor order, each followed by a blank; "SVLF_2016_pca" is in both
  // lists and brings the blank that its name match added.
  EXPECT_EQ(run.Value(PLMSimilarKeys::kSignatureMirror), "0.166667 0.166667  0.333333 ");
  // The mirror descriptor comes last, so its value counts: 4 / 4 is 1, which becomes 10000000.
  // Being outside the name list does not exclude it.
  EXPECT_EQ(run.Value(PLMSimilarKeys::kShapeHashKey), Md5("10000000"));
}

// Belonging to family ART3D is not enough: the name must be ART3D_2015_surf_pca. ART3D_2 is
// matched and adds its code, but its precondition 7 stays out.
TEST_F(OutputTest, PreconditionConcatenationComesOnlyFromTheSurfaceDescriptor) {
  UseSpecFile(SpecText(418, {{"a", "SDD", "SDD_2016", "c1"}, {"c", "ART3D", "ART3D_2", "c3"}}));
  Script("SDD", {Values({1}, {1, 2})});
  Script("ART3D", {Values({1}, {7})});
  TAVListValTAVUnicodeString names = List({"SDD_2016", "ART3D_2"});
  const SignatureRun run = Compute(nullptr, &names);
  EXPECT_EQ(run.Value(PLMSimilarKeys::kPrecondition), "");
  EXPECT_EQ(run.Value(PLMSimilarKeys::kCode), "c1-c3");
}

TEST_F(OutputTest, HashKeyIsTheLastDescriptorWithAResult) {
  // The hash text is replaced by each descriptor that gives a result, listed or not. SDD writes
  // first, the unlisted SVLF replaces it with 1 / 2 twice, 5000000 and 5000000, and ART3D gives no
  // result and so leaves that in place.
  UseSpecFile(SpecText(418, {{"a", "SDD", "SDD_2016", "c1"},
                             {"b", "SVLF", "unlisted", "c2"},
                             {"c", "ART3D", "ART3D_2015_surf_pca", "c3"}}));
  Script("SDD", {Values({1, -1, 2})});
  Script("SVLF", {Values({1, 1})});
  DescriptorScript none;
  none.giveResult = false;
  Script("ART3D", {none});
  TAVListValTAVUnicodeString names = List({"SDD_2016"});
  const SignatureRun run = Compute(nullptr, &names);
  EXPECT_EQ(run.code, S_OK);
  EXPECT_EQ(run.Value(PLMSimilarKeys::kShapeHashKey), Md5("50000005000000"));
}

TEST_F(OutputTest, DescriptorWithoutResult) {
  UseSpecFile(SpecText(418, {{"a", "SDD", "SDD_2016", "c1"},
                             {"b", "SVLF", "SVLF_2016_pca", "c2"},
                             {"c", "ART3D", "ART3D_2015_surf_pca", "c3"}}));
  DescriptorScript none;
  none.giveResult = false;
  Script("SDD", {none});
  // Exactly 128 values avoid a dimension message, so the captured output holds just the failure
  // line.
  Script("SVLF", {Values(std::vector<float>(128, 1.0f))});
  Script("ART3D", {Values(std::vector<float>(128, 1.0f))});
  const SignatureRun run = Compute();
  EXPECT_EQ(run.code, S_OK);
  EXPECT_EQ(run.out, "[PLMSimilarOper::computeSignature] GenerateDescriptor fail !!!!!!!!!! \n");
  // Two of the three default names are matched, so the closing entries are missing although both
  // later descriptors were processed.
  EXPECT_EQ(run.keys,
            (Strings_{PLMSimilarKeys::kTriangleCount, "SVLF_2016_pca_pre", "SVLF_2016_pca",
                      "ART3D_2015_surf_pca_pre", "ART3D_2015_surf_pca"}));
  // Without a result there is nothing to read, but the SDD object must still be released exactly
  // once.
  EXPECT_TRUE(log_.With("SimilarSDDLate#1 result").empty());
  EXPECT_EQ(log_.With("SimilarSDDLate#1 Release").size(), 1u);
}

// A named signature writes two traces in this order, first the one ending in a colon and then the
// plain one; 1 and 3 over the sum 4 give 0.25 and 0.75.
TEST_F(OutputTest, SuccessTracesCarryTheNormalisedString) {
  const SignatureRun run = RunOne(Values({1, 3}), {"S"}, {});
  EXPECT_EQ(run.code, S_OK);
  EXPECT_EQ(traces_.With("descriptor computation succeeded!"),
            (Strings_{"[PLMSimilarOper::computeSignature] descriptor computation succeeded! "
                      "0.25 0.75:",
                      "[PLMSimilarOper::computeSignature] descriptor computation succeeded! "
                      "0.25 0.75"}));
}

}  // namespace
}  // namespace varnex::testing
