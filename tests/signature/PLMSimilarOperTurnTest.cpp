// One descriptor turn: its own factory and set, the pair slice, family, name and code, resource
// location, instantiation by family, the removed family and the timing trace.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "SignatureFixture.h"
#include "platform/scene/TAVRep.h"
#include "platform/services/PLMBasicFileUtilities.h"
#include "platform/similarity/TAVI3DSimilarDescriptor.h"
#include "signature/PLMSimilarKeys.h"
#include "signature/PLMSimilarOper.h"

namespace varnex::testing {
namespace {

using Strings_ = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Feeds hand-made main sets to computeSignature and reads the shared event log back turn by turn.
// Sets come from Preloaded and stay valid until TearDown, so a test passes them on without
// releasing them itself.
class TurnTest : public SignatureTest {
 protected:
  // A preloaded main set holding exactly these pairs per descriptor (keys may repeat).
  RecordingSpecifications* Preloaded(int version, const std::vector<Pairs>& descriptors) {
    auto* set = new RecordingSpecifications("main", &log_);
    set->Content().SetVersion(version);
    for (const Pairs& pairs : descriptors) {
      // Opens a new descriptor, and the pairs added next belong to it. An empty pair list
      // therefore leaves a descriptor with 0 pairs, which one of the tests relies on.
      set->Content().AddDescriptor("d");
      for (const auto& [key, value] : pairs) {
        set->Content().AddPair(TAVUnicodeString::FromUtf8(key), TAVUnicodeString::FromUtf8(value));
      }
    }
    // The fixture keeps the reference that came with new. TearDown gives it back, so a test that
    // released the set as well would drop it twice.
    preloaded_.push_back(set);
    return set;
  }
  void TearDown() override {
    // Runs while the fixture's members still exist, so the sets can write their release to log_,
    // whose address they hold.
    for (RecordingSpecifications* set : preloaded_) set->Release();
  }
  // Positions the main set was read at between the n-th and the next factory of a turn.
  Strings_ PositionsReadInTurn(int turn) {
    // A GetSimilarFactory event marks the start of a turn. Reads logged before the first one have
    // seen == 0 and belong to no turn; for turn 2 the reads between the second and the third
    // factory are kept.
    Strings_ out;
    int seen = 0;
    for (const std::string& event : log_.Events()) {
      // rfind with start 0 can match only at the beginning, so this is a prefix test.
      if (event.rfind("GetSimilarFactory", 0) == 0) ++seen;
      if (seen == turn && event.rfind("main GetKeyValueAt ", 0) == 0) {
        // Cutting the prefix leaves the position as text, such as "6", which is why the expected
        // lists hold strings.
        out.push_back(event.substr(std::string("main GetKeyValueAt ").size()));
      }
    }
    return out;
  }

  std::vector<RecordingSpecifications*> preloaded_;
};

// Gives 3 + extra pairs. Named("SDD", "a", 2) is family=SDD, name=a, code=ka, x0=0, x1=1, so the
// size of a descriptor's slice can be set by the caller.
Pairs Named(const std::string& family, const std::string& name, int extra = 0) {
  Pairs pairs{{"family", family}, {"name", name}, {"code", "k" + name}};
  // The key is appended to, not made by "x" + std::string&&, which GCC 12 at -O3 misreads
  // as an overlapping copy (-Wrestrict).
  for (int i = 0; i < extra; ++i)
    pairs.emplace_back(std::string("x").append(std::to_string(i)), std::to_string(i));
  return pairs;
}

TEST_F(TurnTest, EachTurnReadsItsOwnSliceOfPairs) {
  // Pair counts 5, 7 and 6.
  RecordingSpecifications* set =
      Preloaded(418, {Named("SDD", "a", 2), Named("SVLF", "b", 4), Named("ART3D", "c", 3)});
  const SignatureRun run = Compute(set);
  EXPECT_EQ(run.code, S_OK);
  // Positions are 1-based and run on across descriptors. Each turn starts one past the pairs of
  // the turns before it: 5 pairs fill 1 to 5, the next 7 fill 6 to 12 and the last 6 fill 13 to
  // 18. Unequal counts make a wrong offset visible.
  EXPECT_EQ(PositionsReadInTurn(1), (Strings_{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(PositionsReadInTurn(2), (Strings_{"6", "7", "8", "9", "10", "11", "12"}));
  EXPECT_EQ(PositionsReadInTurn(3), (Strings_{"13", "14", "15", "16", "17", "18"}));
  // Each component sees exactly its descriptor's pairs, in order.
  ASSERT_EQ(Probe("SVLF").specs.size(), 1u);
  EXPECT_EQ(Probe("SVLF").specs[0], Named("SVLF", "b", 4));
  ASSERT_EQ(Probe("ART3D").specs.size(), 1u);
  EXPECT_EQ(Probe("ART3D").specs[0], Named("ART3D", "c", 3));
  const Strings_ versionTraces = traces_.With("myVersionIs");
  EXPECT_EQ(versionTraces,
            (Strings_{"[PLMSimilarOper::computeSignature] myVersionIs 418 ----- 5 specs for this "
                      "descriptor\n",
                      "[PLMSimilarOper::computeSignature] myVersionIs 418 ----- 7 specs for this "
                      "descriptor\n",
                      "[PLMSimilarOper::computeSignature] myVersionIs 418 ----- 6 specs for this "
                      "descriptor\n"}));
}

TEST_F(TurnTest, LaterFamilyNameAndCodePairsWin) {
  // One descriptor with each key given twice, or once more with another value. The whole slice is
  // read before a component is chosen, so the first family, SVLF, must not lead to a component.
  RecordingSpecifications* set = Preloaded(418, {{{"family", "SVLF"},
                                                  {"name", "first"},
                                                  {"code", "k1"},
                                                  {"family", "SDD"},
                                                  {"name", "second"},
                                                  {"code", "k2"}}});
  const SignatureRun run = Compute(set);
  EXPECT_EQ(run.code, S_OK);
  EXPECT_EQ(Probe("SDD").made, 1);
  EXPECT_EQ(Probe("SVLF").made, 0);
  EXPECT_EQ(traces_.With("descFamilyIs"),
            Strings_{"[PLMSimilarOper::computeSignature] descFamilyIs = SDD"});
  const Strings_ timing = traces_.With("computeDescriptor");
  ASSERT_EQ(timing.size(), 1u);
  // Only the beginning is compared, because the elapsed time that follows differs from run to run.
  EXPECT_EQ(timing[0].rfind("[PLMSimilarOper::computeSignature] computeDescriptor second family "
                            "SDD code k2 in ",
                            0),
            0u)
      << timing[0];
  // Copied with SetValue, the repeated keys end as one pair holding the later value.
  ASSERT_EQ(Probe("SDD").specs.size(), 1u);
  EXPECT_EQ(Probe("SDD").specs[0], (Pairs{{"family", "SDD"}, {"name", "second"}, {"code", "k2"}}));
}

TEST_F(TurnTest, ResourceKeysAreLocatedInTheOneDescriptorSet) {
  UseSpecFile(
      "VARNEX-SIMILAR-SPECS 418\n"
      "[SDD_2016]\nfamily = SDD\nGMMfile = gmm.bin\nMatfile = absent.bin\n"
      "[SVLF_2016_pca]\nfamily = SVLF\nSigfile = ../escape.bin\n");
  // The directory is known only after UseSpecFile, so this step must follow it. The unnamed stream
  // closes at the end of the statement, which puts the file on disk before it is looked up.
  std::ofstream(SpecDirectory() + "/gmm.bin") << "gmm";
  TAVUnicodeString expected;
  // The expected path comes from the locator itself, so the test does not depend on how a path is
  // spelled on the platform. The check that it is not empty keeps two empty strings from passing
  // as a match.
  ASSERT_EQ(PLMBasicFileUtilities::locateSimilarResource("gmm.bin", expected), S_OK);
  ASSERT_FALSE(expected.IsEmpty());

  const SignatureRun run = Compute();
  EXPECT_EQ(run.code, S_OK);
  ASSERT_EQ(Probe("SDD").specs.size(), 1u);
  // Found: its located path; not found: what the locator left (nothing); absent: no pair.
  EXPECT_EQ(Probe("SDD").specs[0],
            (Pairs{{"family", "SDD"}, {"GMMfile", expected.ToUtf8()}, {"Matfile", ""}}));
  ASSERT_EQ(Probe("SVLF").specs.size(), 1u);
  EXPECT_EQ(Probe("SVLF").specs[0], (Pairs{{"family", "SVLF"}, {"Sigfile", ""}}));
  // Looked up in this order, after the pairs are copied.
  const Strings_ lookups = log_.With("specs#2 GetValue");
  // Checked first, because the range of three below would run past the end of a shorter list.
  ASSERT_GE(lookups.size(), 3u);
  EXPECT_EQ(Strings_(lookups.begin(), lookups.begin() + 3),
            (Strings_{"specs#2 GetValue GMMfile", "specs#2 GetValue Sigfile",
                      "specs#2 GetValue Matfile"}));
}

TEST_F(TurnTest, ComponentIsChosenByFamily) {
  struct Case {
    const char* family;
    const char* component;  // scripted family whose component is made, or null for none
    const char* trace;
  };
  // The last four families have no component: the comparison is case-sensitive (sdd) and covers
  // the whole name, so neither a shorter ART3 nor a longer SDD2 matches, nor does an empty one.
  const std::vector<Case> cases = {
      {"SDD", "SDD",
       "[PLMSimilarOper::computeSignature] ComputeSDDsignature TAVInstantiateComponent "
       "!!!!!!!!!! \n"},
      {"SVLF", "SVLF",
       "[PLMSimilarOper::computeSignature] ComputeSVLFsignature TAVInstantiateComponent"},
      {"ART3D", "ART3D",
       "[PLMSimilarOper::computeSignature] ComputeART3Dsignature TAVInstantiateComponent"},
      {"sdd", nullptr, nullptr},
      {"ART3", nullptr, nullptr},
      {"SDD2", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    // Each case needs an empty log, since the check for "made" events looks at the whole of it.
    // Scripting the families again also gives new probes, whose made counts start from 0.
    ResetEngine();
    for (const char* family : {"SDD", "SVLF", "ART3D"}) Script(family, {Values({1})});
    // ResetEngine does not touch the trace recorder, so traces of earlier cases are still there.
    // The count taken here lets the case check that exactly one more was written.
    const std::size_t instantiateTraces = traces_.With("TAVInstantiateComponent").size();
    const SignatureRun run = Compute(Preloaded(418, {{{"family", c.family}}}));
    if (c.component != nullptr) {
      EXPECT_EQ(run.code, S_OK);
      EXPECT_EQ(run.out, "");
      for (const char* family : {"SDD", "SVLF", "ART3D"}) {
        EXPECT_EQ(Probe(family).made, std::string(family) == c.component ? 1 : 0) << family;
      }
      const Strings_ all = traces_.With("TAVInstantiateComponent");
      ASSERT_EQ(all.size(), instantiateTraces + 1);
      EXPECT_EQ(all.back(), c.trace);
    } else {
      EXPECT_EQ(run.code, E_FAIL);
      EXPECT_EQ(run.out,
                "[PLMSimilarOper::computeSignature] Failed to instanciate the descriptor\n");
      // The triangle count is appended before the first turn, so it remains in the lists although
      // the computation failed.
      EXPECT_EQ(run.keys, Strings_{PLMSimilarKeys::kTriangleCount});
      EXPECT_TRUE(log_.With("made").empty());
    }
    EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);
  }
}

TEST_F(TurnTest, RegisteredNameMissingEndsTheComputation) {
  // While this object lives, the component name behind family SVLF yields nothing. The family is
  // still recognised, which sets this case apart from an unknown one: the SDD turn succeeds, the
  // SVLF turn fails and the ART3D turn is not reached.
  TAVComponentOverride missing("SimilarSVLFLate", IID_TAVI3DSimilarDescriptor, nullptr);
  const SignatureRun run =
      Compute(Preloaded(418, {Named("SDD", "a"), Named("SVLF", "b"), Named("ART3D", "c")}));
  EXPECT_EQ(run.code, E_FAIL);
  EXPECT_EQ(run.out, "[PLMSimilarOper::computeSignature] Failed to instanciate the descriptor\n");
  // The instantiation trace is written whatever the call gave.
  EXPECT_EQ(traces_.With("ComputeSVLFsignature").size(), 1u);
  EXPECT_EQ(Probe("ART3D").made, 0);
}

TEST_F(TurnTest, DescriptorWithoutPairsFailsAfterItsTraces) {
  // With no pairs the family stays empty, so no component matches. The failure comes only after
  // the two opening traces of the turn, which are therefore the last two messages.
  const SignatureRun run = Compute(Preloaded(418, {Named("SDD", "a"), {}}));
  EXPECT_EQ(run.code, E_FAIL);
  EXPECT_EQ(run.out, "[PLMSimilarOper::computeSignature] Failed to instanciate the descriptor\n");
  const Strings_ messages = traces_.Messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2],
            "[PLMSimilarOper::computeSignature] myVersionIs 418 ----- 0 specs for this "
            "descriptor\n");
  EXPECT_EQ(messages.back(), "[PLMSimilarOper::computeSignature] descFamilyIs = ");
  EXPECT_EQ(PositionsReadInTurn(2), Strings_{});
  // Three keys are the triangle count plus the precondition and signature of the first descriptor.
  // A failing turn does not take back what earlier turns appended.
  EXPECT_EQ(run.keys.size(), 3u) << "the first descriptor's entries stay";
}

TEST_F(TurnTest, OneNewComponentPerTurnReleasedAtItsEnd) {
  const SignatureRun run =
      Compute(Preloaded(418, {Named("SDD", "a"), Named("SDD", "b"), Named("SVLF", "c")}));
  EXPECT_EQ(run.code, S_OK);
  const Strings_ components = [this] {
    Strings_ out;
    for (const std::string& e : log_.Events()) {
      // Results log under the name of their component with "result" added. Leaving those out keeps
      // the made, GenerateDescriptor and Release events of the components alone.
      if (e.rfind("Similar", 0) == 0 && e.find("result") == std::string::npos) out.push_back(e);
    }
    return out;
  }();
  // Instance numbers run per component name: the second SDD turn makes #2, while the first SVLF
  // component is #1 again. Each Release stands before the next "made", so two components are not
  // alive at once.
  EXPECT_EQ(components, (Strings_{"SimilarSDDLate#1 made", "SimilarSDDLate#1 GenerateDescriptor",
                                  "SimilarSDDLate#1 Release", "SimilarSDDLate#2 made",
                                  "SimilarSDDLate#2 GenerateDescriptor", "SimilarSDDLate#2 Release",
                                  "SimilarSVLFLate#1 made", "SimilarSVLFLate#1 GenerateDescriptor",
                                  "SimilarSVLFLate#1 Release"}));
  // Each turn has a factory and a set of its own, released in this order.
  EXPECT_EQ(log_.With("Release"),
            (Strings_{"specs#1 Release", "factory#1 Release", "SimilarSDDLate#1 Release",
                      "SimilarSDDLate#1 result Release", "specs#2 Release", "factory#2 Release",
                      "SimilarSDDLate#2 Release", "SimilarSDDLate#2 result Release",
                      "specs#3 Release", "factory#3 Release", "SimilarSVLFLate#1 Release",
                      "SimilarSVLFLate#1 result Release"}));
}

TEST_F(TurnTest, RemovedFamilyEndsItsTurnWithoutEntries) {
  Script("SDD", {Values({1, -1, 2})});
  Script("ART3D", {Values({2}, {7})});
  // The removed family sits between two working ones and carries a signatureMeta of its own. If
  // its turn appended entries, SVLF_2016_pca would show up among the keys.
  RecordingSpecifications* set = Preloaded(
      418,
      {{{"family", "SDD"}, {"signatureMeta", "SDD_2016"}},
       {{"family", "CNN"}, {"name", "deep"}, {"code", "k9"}, {"signatureMeta", "SVLF_2016_pca"}},
       {{"family", "ART3D"}, {"signatureMeta", "ART3D_2015_surf_pca"}}});
  const SignatureRun run = Compute(set);
  EXPECT_EQ(run.code, S_OK);
  // After the count, each working descriptor adds two keys, precondition then signature. Neither
  // has a preconditionMeta pair, so the precondition keys are empty strings.
  EXPECT_EQ(run.keys,
            (Strings_{PLMSimilarKeys::kTriangleCount, "", "SDD_2016", "", "ART3D_2015_surf_pca"}));
  EXPECT_EQ(run.out.find("Failed to instanciate"), std::string::npos);

  const Strings_ messages = traces_.Messages();
  const auto family = std::find(messages.begin(), messages.end(),
                                "[PLMSimilarOper::computeSignature] descFamilyIs = CNN");
  ASSERT_NE(family, messages.end());
  // The checks below read up to four messages past the family trace, so at least five must remain
  // from it to the end.
  ASSERT_GE(messages.end() - family, 5);
  EXPECT_EQ(*(family + 1), "===================================================");
  EXPECT_EQ(*(family + 2), "    PACKAGING ZRQ ==== DeepLearning was removed!");
  EXPECT_EQ(*(family + 3), "===================================================");
  EXPECT_TRUE(std::regex_match(
      *(family + 4), std::regex(R"(\[PLMSimilarOper::computeSignature\] computeDescriptor )"
                                R"(deep family CNN code k9 in [0-9]+\.[0-9]{6} )"
                                R"(milliSeconds\n)")))
      << *(family + 4);
  // Its turn's set and factory are released like any other; no component is made.
  EXPECT_EQ(log_.With("Release"),
            (Strings_{"specs#1 Release", "factory#1 Release", "SimilarSDDLate#1 Release",
                      "SimilarSDDLate#1 result Release", "specs#2 Release", "factory#2 Release",
                      "specs#3 Release", "factory#3 Release", "SimilarARTLate#1 Release",
                      "SimilarARTLate#1 result Release"}));
}

TEST_F(TurnTest, TimingTraceNamesTheDescriptor) {
  // The second descriptor gives only its family. Its missing name and code leave two blanks before
  // "family" and one after "code" in the trace.
  const SignatureRun run = Compute(Preloaded(418, {Named("SVLF", "b"), {{"family", "SDD"}}}));
  EXPECT_EQ(run.code, S_OK);
  const Strings_ timing = traces_.With("computeDescriptor");
  ASSERT_EQ(timing.size(), 2u);
  const std::string number = R"( in [0-9]+\.[0-9]{6} milliSeconds\n)";
  EXPECT_TRUE(std::regex_match(timing[0], std::regex(R"(\[PLMSimilarOper::computeSignature\] )"
                                                     R"(computeDescriptor b family SVLF code kb)" +
                                                     number)))
      << timing[0];
  // Pairs that the slice lacks give empty strings.
  EXPECT_TRUE(std::regex_match(timing[1], std::regex(R"(\[PLMSimilarOper::computeSignature\] )"
                                                     R"(computeDescriptor  family SDD code )" +
                                                     number)))
      << timing[1];
  // The timing trace closes the turn, after its releases.
  const Strings_ order = [this] {
    Strings_ out;
    for (const std::string& message : traces_.Messages()) {
      if (message.find("computeDescriptor") != std::string::npos) out.push_back("timing");
      if (message.find("myVersionIs") != std::string::npos) out.push_back("start");
    }
    return out;
  }();
  // Each timing trace comes before the next start, so it belongs to the turn just ended and is not
  // gathered up at the end of the computation.
  EXPECT_EQ(order, (Strings_{"start", "timing", "start", "timing"}));
}

// Calls on the sets whose results the turn does not test: the strings and numbers keep what the
// failed call left in them (nothing), and the turn goes on with those.
TEST_F(TurnTest, FailedSetCallsLeaveTheirOutputsUntouched) {
  // One failing call, named by operation and argument text as the recording set reports them, with
  // the result code, keys and output that must follow.
  struct Case {
    const char* what;
    bool onMainSet;  // otherwise on the turn's own set
    const char* operation;
    const char* argument;
    HRESULT code;
    Strings_ keys;
    const char* printed;  // expected in standard output ("" for nothing in particular)
  };
  // All three cases use the same single descriptor. Its family pair is at position 1, so failing
  // that read leaves the family empty and ends the run, while a lost version or signature name
  // only changes the keys.
  const std::vector<Case> cases = {
      {"no version: the old keys",
       true,
       "GetVersion",
       "",
       S_OK,
       {PLMSimilarKeys::kTriangleCount, PLMSimilarKeys::kLegacyPrecondition,
        PLMSimilarKeys::kLegacySignature},
       ""},
      {"family pair unreadable: no component",
       true,
       "GetKeyValueAt",
       "1",
       E_FAIL,
       {PLMSimilarKeys::kTriangleCount},
       "[PLMSimilarOper::computeSignature] Failed to instanciate the descriptor\n"},
      {"signature name not stored: empty key",
       false,
       "SetValue",
       "signatureMeta=SDD_2016",
       S_OK,
       {PLMSimilarKeys::kTriangleCount, "a_pre", ""},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngine();
    Script("SDD", {Values({1, -1, 2}, {1})});
    Pairs pairs = Named("SDD", "a");
    pairs.emplace_back("preconditionMeta", "a_pre");
    pairs.emplace_back("signatureMeta", "SDD_2016");
    RecordingSpecifications* set = Preloaded(418, {pairs});
    const std::string operation = c.operation;
    const std::string argument = c.argument;
    // The strings are captured by copy, so the predicate owns what it compares and stays valid
    // wherever the set keeps it.
    auto fail = [operation, argument](const std::string& op, const std::string& arg) {
      return op == operation && arg == argument;
    };
    if (c.onMainSet) {
      set->SetFailure(fail);
    } else {
      // The turn's own set does not exist yet, so the failure is put on it as the engine creates
      // it. This has to come after ResetEngine, which would discard the hook together with the old
      // engine.
      Engine().OnCreate(
          [fail](RecordingSpecifications& created, int) { created.SetFailure(fail); });
    }
    const SignatureRun run = Compute(set);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.keys, c.keys);
    // Searching for an empty string gives position 0, so a case with nothing to expect passes here
    // whatever was printed.
    EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
    EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);
  }
}

}  // namespace
}  // namespace varnex::testing
