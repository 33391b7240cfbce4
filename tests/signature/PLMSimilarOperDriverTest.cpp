// The signature driver: triangle gate, main specification set, closing entries, releases, the
// protected region and representation cloning.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <stdio_ext.h>
#endif
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "SignatureFixture.h"
#include "platform/kit/TAVError.h"
#include "platform/scene/TAVRep.h"
#include "platform/scene/TAVSceneTriangles.h"
#include "platform/services/IPS_Trace.h"
#include "platform/similarity/TAVI3DSimilarDescriptor.h"
#include "signature/PLMSimilarKeys.h"
#include "signature/PLMSimilarOper.h"
#include "support/StdoutCapture.h"
#include "support/TemporaryStream.h"

namespace varnex::testing {
namespace {

// Sends the traces into the event log, for its lifetime, so that their order against the calls
// and releases of the test doubles shows.
class TracesInLog {
 public:
  // The callback keeps a reference to the log, so the log must outlive this object.
  explicit TracesInLog(EventLog& log)
      : capture_([&log](std::string_view message) { log.Add("trace " + std::string(message)); }) {}

 private:
  IPS_TraceCapture capture_;
};

using Strings_ = std::vector<std::string>;

// Each row gives a section's name, family, signature key and code. The order matters: each family
// comes up twice, first plain and then mirrored, which is also the order in which its scripts are
// used up.
const std::vector<SectionSpec> kSix = {
    {"SDD_2016", "SDD", "SDD_2016", "c1"},
    {"SVLF_2016_pca", "SVLF", "SVLF_2016_pca", "c2"},
    {"ART3D_2015_surf_pca", "ART3D", "ART3D_2015_surf_pca", "c3"},
    {"SDD_2016_mirror", "SDD", "SDD_2016_mirror", "m1"},
    {"SVLF_2016_pca_mirror", "SVLF", "SVLF_2016_pca_mirror", "m2"},
    {"ART3D_2015_surf_pca_mirror", "ART3D", "ART3D_2015_surf_pca_mirror", "m3"},
};

const std::vector<SectionSpec> kThree(kSix.begin(), kSix.begin() + 3);

// Adds scripted results for the three families and a probe for the moment the main set goes back.
// The engine, log, mesh and live-count baseline come from the base fixture.
class DriverTest : public SignatureTest {
 protected:
  // Values takes the raw signature first and the precondition second. The driver divides a
  // signature by the sum of its absolute values: {1, -1, 2} has sum 4 and becomes 0.25 -0.25 0.5,
  // {3, 1} becomes 0.75 0.25, and {-4} becomes -1. The all-zero {0, 0} stays as it is, so a zero
  // sum must not be divided by.
  void ScriptSix() {
    Script("SDD", {Values({1, -1, 2}, {1, 2.5f, 3}), Values({3, 1})});
    Script("SVLF", {Values({1, 1}), Values({-4})});
    Script("ART3D", {Values({2}, {7}), Values({0, 0})});
  }
  // Records the live representation count when the created main set (set 1) is released.
  void WatchMainRelease() {
    Engine().OnCreate([this](RecordingSpecifications& set, int number) {
      // Sets are numbered in order of creation from 1. The main set comes first unless the caller
      // supplies one; later numbers belong to the turns of the descriptor loop.
      if (number != 1) return;
      set.SetHook([this](const std::string& operation, const std::string&) {
        if (operation == "Release") liveAtMainRelease_ = TAVRep::GetLiveCount();
      });
    });
  }
  // A live count cannot be negative, so -1 still being here means that the release was never seen.
  long liveAtMainRelease_ = -1;
};

TEST_F(DriverTest, FullSignatureWithDefaultNames) {
  UseSpecFile(SpecText(418, kSix));
  ScriptSix();
  const SignatureRun run = Compute();
  EXPECT_EQ(run.code, S_OK);
  // Spelled out rather than named: stored signatures and indexes hold these very bytes.
  EXPECT_EQ(run.keys,
            (Strings_{"_TriangleCount", "SDD_2016_pre", "SDD_2016", "SVLF_2016_pca_pre",
                      "SVLF_2016_pca", "ART3D_2015_surf_pca_pre", "ART3D_2015_surf_pca",
                      "SDD_2016_mirror_pre", "SDD_2016_mirror", "SVLF_2016_pca_mirror_pre",
                      "SVLF_2016_pca_mirror", "ART3D_2015_surf_pca_mirror_pre",
                      "ART3D_2015_surf_pca_mirror", "shconcat_signature", "shconcat_precond",
                      "shconcat_code", "_ShapeHashKey", "shconcat_signature_mirror"}));
  // The concatenations divide the normalized values by 3: 0.25 becomes 0.0833333, 0.5 becomes
  // 0.166667 and 1 becomes 0.333333. The mirror part does the same with 0.75, 0.25, -1, 0 and 0,
  // and ends in a blank. The concatenated precondition is the third descriptor's 7 alone, without
  // the first one's "1 2.5 3". Descriptors without a precondition still get their entry, with an
  // empty value.
  EXPECT_EQ(run.values,
            (Strings_{"4", "1 2.5 3", "0.25 -0.25 0.5", "", "0.5 0.5", "7", "1", "", "0.75 0.25",
                      "", "-1", "", "0 0",
                      "0.0833333 -0.0833333 0.166667 0.166667 0.166667 0.333333", "7", "c1-c2-c3",
                      Md5("00"),  // the last descriptor with a result
                      "0.25 0.0833333 -0.333333 0 0 "}));
  // The scripted signatures are much shorter than real ones, so the dimension check complains for
  // the three plain names. It is a message and no failure: the entries are kept and the call
  // returns S_OK. The mirrored names bring no such message.
  EXPECT_EQ(run.out,
            "[PLMSimilarOper::computeSignature] ERROR fail ---- GOTtheKey SDD_2016 but "
            "inconsistent dim it is 3 !!!!!!!!!!! \n"
            "[PLMSimilarOper::computeSignature] ERROR fail ---- GOTtheKey SVLF_2016_pca but "
            "inconsistent dim it is 2 !!!!!!!!!!! \n"
            "[PLMSimilarOper::computeSignature] ERROR fail ---- GOTtheKey ART3D_2015_surf_pca but "
            "inconsistent dim it is 1 !!!!!!!!!!! \n");
  EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);
}

// Every creation, call, release and trace of a one-descriptor computation, in order.
TEST_F(DriverTest, WholeCallInOrder) {
  UseSpecFile(SpecText(418, {kThree[0]}));
  Script("SDD", {Values({1, 3}, {2})});
  // One name serves as both the signature list and the mirror list, so a single descriptor
  // completes both.
  TAVListValTAVUnicodeString names = List({"SDD_2016"});
  Strings_ events;
  {
    // The inner scope ends the capture before the log is read. Traces and test double calls share
    // one log here, which is what makes their relative order checkable.
    TracesInLog merged(log_);
    const SignatureRun run = Compute(nullptr, &names, &names);
    ASSERT_EQ(run.code, S_OK);
  }
  // The elapsed time differs from run to run, so it is replaced by T. The pattern still demands
  // six decimals and the closing newline, and a trace in another format would stay unreplaced and
  // fail the comparison.
  const std::regex elapsed(R"( in [0-9]+\.[0-9]{6} milliSeconds\n$)");
  for (const std::string& event : log_.Events()) {
    // The component's own look at its set is not the driver's doing.
    if (event.rfind("specs#2 GetKeyValueAt", 0) == 0) continue;
    // The logged line ends with the path of the specification file, which is not the same on each
    // machine, so the path is cut off.
    if (event.rfind("specs#1 LoadFromFile ", 0) == 0) {
      events.push_back("specs#1 LoadFromFile");
      continue;
    }
    events.push_back(std::regex_replace(event, elapsed, " in T milliSeconds\n"));
  }
  const std::string t = "trace [PLMSimilarOper::computeSignature] ";
  // The ownership pattern to keep: the main set's factory goes back as soon as the file is loaded,
  // while the turn's factory stays until the turn's set has been released. The five pairs of the
  // section are copied one at a time from specs#1 to specs#2 before the component is made. The
  // component is released before its result, and the main set comes last of all.
  EXPECT_EQ(events,
            (Strings_{t + "je commence !!!! "
                          "!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!",
                      t + "PLMThumbnailUtilities::CountTriangles = 4",
                      "GetSimilarFactory -> factory#1",
                      "factory#1 CreateSimilarSpecifications -> specs#1",
                      "specs#1 LoadFromFile",
                      "factory#1 Release",
                      "specs#1 GetNbSpecsPerDescriptor",
                      "specs#1 GetNbDescriptors",
                      t + "will use 1 sigs!!!\n",
                      "GetSimilarFactory -> factory#2",
                      "factory#2 CreateSimilarSpecifications -> specs#2",
                      "specs#1 GetVersion",
                      t + "myVersionIs 418 ----- 5 specs for this descriptor\n",
                      "specs#1 GetKeyValueAt 1",
                      "specs#2 SetValue family=SDD",
                      "specs#1 GetKeyValueAt 2",
                      "specs#2 SetValue name=SDD_2016",
                      "specs#1 GetKeyValueAt 3",
                      "specs#2 SetValue code=c1",
                      "specs#1 GetKeyValueAt 4",
                      "specs#2 SetValue preconditionMeta=SDD_2016_pre",
                      "specs#1 GetKeyValueAt 5",
                      "specs#2 SetValue signatureMeta=SDD_2016",
                      t + "descFamilyIs = SDD",
                      "specs#2 GetValue GMMfile",
                      "specs#2 GetValue Sigfile",
                      "specs#2 GetValue Matfile",
                      "SimilarSDDLate#1 made",
                      t + "ComputeSDDsignature TAVInstantiateComponent !!!!!!!!!! \n",
                      "SimilarSDDLate#1 GenerateDescriptor",
                      "specs#2 GetValue preconditionMeta",
                      "specs#2 GetValue signatureMeta",
                      "specs#2 GetValue code",
                      t + "descriptor computation succeeded! 0.25 0.75:",
                      t + "descriptor computation succeeded! 0.25 0.75",
                      "specs#2 Release",
                      "factory#2 Release",
                      "SimilarSDDLate#1 Release",
                      "SimilarSDDLate#1 result Release",
                      t + "computeDescriptor SDD_2016 family SDD code c1 in T milliSeconds\n",
                      "specs#1 Release"}));
}

// Bytes written to stream that have reached its file; what its buffer still holds is not counted.
long long BytesInFile(std::FILE* stream) {
  // Asks the file for its size, since a stream position would also count buffered bytes. If fstat
  // fails the answer is -1, which matches none of the expected values.
  struct stat info {};
  return fstat(fileno(stream), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

TEST_F(DriverTest, OpeningTracesAreEachFollowedByAFlushOfAllStreams) {
  UseSpecFile(SpecText(418, {}));
  std::FILE* stream = TemporaryStream();
  ASSERT_NE(stream, nullptr);
  // Full buffering keeps single bytes out of the file until somebody flushes; 4096 is far more
  // than the few written here. The mode has to be set before the first write to the stream.
  ASSERT_EQ(std::setvbuf(stream, nullptr, _IOFBF, 4096), 0);
  // At each trace: how much of the stream is in its file, then one more byte into its buffer.
  std::vector<long long> reached;
  {
    IPS_TraceCapture capture([&reached, stream](std::string_view) {
      reached.push_back(BytesInFile(stream));
      std::fputc('x', stream);
    });
    const SignatureRun run = Compute();
    ASSERT_EQ(run.code, S_OK);
  }
  // Closing must wait until the capture above is gone, as its callback writes to this stream on
  // each trace.
  std::fclose(stream);
  // Traces: the opening one, the triangle count, the number of descriptors.
  EXPECT_EQ(reached, (std::vector<long long>{0, 1, 2}));
}

TEST_F(DriverTest, ZeroTriangleMessageIsFlushed) {
#if !defined(_WIN32)  // the Windows C runtime has no line buffering
  // On a line-buffered stream the newline at the end of the message would push it out by itself,
  // and the test would pass without any flush in the driver.
  if (__flbf(stdout) != 0) {
    GTEST_SKIP() << "standard output is line-buffered here: a flush cannot be told apart";
  }
#endif
  TAVRepPtr<TAV3DMeshRep> empty = MakeEmptyMesh();
  TAVListValTAVUnicodeString keys;
  TAVListValTAVUnicodeString values;
  StdoutCapture capture;
  EXPECT_EQ(PLMSimilarOper::computeSignature(empty.get(), keys, values, nullptr, nullptr, nullptr),
            E_FAIL);
  // Peek comes before Finish because the point is what has already arrived when the call returns,
  // not what turns up once the capture is closed.
  const std::string reached = capture.Peek();
  capture.Finish();
  EXPECT_EQ(reached,
            "[PLMSimilarOper::computeSignature] nbTriangles is 0 ... this doc is not 3D ... abort "
            "3D descriptor computation\n");
}

TEST_F(DriverTest, OpeningTracesAndTriangleCountEntry) {
  UseSpecFile(SpecText(418, {}));
  const SignatureRun run = Compute();
  const Strings_ messages = traces_.Messages();
  // The three messages are indexed below, so a shorter list has to stop the test here.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0],
            "[PLMSimilarOper::computeSignature] je commence !!!! "
            "!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!+!");
  EXPECT_EQ(messages[1],
            "[PLMSimilarOper::computeSignature] PLMThumbnailUtilities::CountTriangles = 4");
  EXPECT_EQ(messages[2], "[PLMSimilarOper::computeSignature] will use 0 sigs!!!\n");
  // With no descriptors none of the default names is found, so the closing entries are left out
  // and the triangle count stands alone.
  EXPECT_EQ(run.keys, Strings_{PLMSimilarKeys::kTriangleCount});
  EXPECT_EQ(run.values, Strings_{"4"});
}

TEST_F(DriverTest, RepresentationWithoutTrianglesStopsAtTheCount) {
  TAVRepPtr<TAV3DMeshRep> empty = MakeEmptyMesh();
  // Taken after the empty mesh is made, so that the mesh belongs to the baseline and just the
  // driver's own representations would show.
  const long live = TAVRep::GetLiveCount();
  struct Case {
    const char* what;
    const TAV3DRep* rep;
  };
  // Null is treated like a mesh without triangles: both count as 0, and the count entry is written
  // before the call fails. No specification file is set up because the call ends before it would
  // need one.
  for (const Case& c : {Case{"mesh without triangles", empty.get()}, Case{"null", nullptr}}) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    const SignatureRun run = ComputeOn(c.rep);
    EXPECT_EQ(run.code, E_FAIL);
    EXPECT_EQ(run.keys, Strings_{PLMSimilarKeys::kTriangleCount});
    EXPECT_EQ(run.values, Strings_{"0"});
    EXPECT_EQ(
        run.out,
        "[PLMSimilarOper::computeSignature] nbTriangles is 0 ... this doc is not 3D ... abort "
        "3D descriptor computation\n");
    EXPECT_TRUE(log_.Events().empty()) << "no factory, set or component may be made";
    EXPECT_EQ(TAVRep::GetLiveCount(), live) << "no clone or grouping rep may be made";
  }
  // The traces are not cleared between the two cases, unlike the event log, so both turn up here.
  EXPECT_EQ(traces_.With("CountTriangles = 0").size(), 2u);
}

TEST_F(DriverTest, MainSetFailures) {
  UseSpecFile(SpecText(418, kThree));
  struct Case {
    const char* what;
    // Both numbers say which call is to fail, counted from 1; 0 leaves that kind of call alone.
    int failFactoryCall;
    int failCreateCall;
    // Covers a creation that reports failure but hands out a set all the same. The driver then
    // owns that set and has to release it.
    bool giveSetAnyway;
    std::string out;
    Strings_ events;  // creations and releases
  };
  const std::vector<Case> cases = {
      {"no factory",
       1,
       0,
       false,
       "[PLMSimilarOper::computeSignature] GetSpecsAndDescriptor Failed to get similar factory",
       {"GetSimilarFactory -> none"}},
      {"set creation fails",
       0,
       1,
       false,
       "[PLMSimilarOper::computeSignature] GetSpecsAndDescriptor Failed to create similar spec",
       {"GetSimilarFactory -> factory#1", "factory#1 CreateSimilarSpecifications -> failed",
        "factory#1 Release"}},
      {"set given with a failure code",
       0,
       1,
       true,
       "[PLMSimilarOper::computeSignature] GetSpecsAndDescriptor Failed to create similar spec",
       {"GetSimilarFactory -> factory#1",
        "factory#1 CreateSimilarSpecifications -> specs#1 (with failure code)", "factory#1 Release",
        "specs#1 Release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh engine, as the expected events count factories and sets from 1
    // again.
    ResetEngine();
    RecordingEngine& engine = Engine();
    EventLog& log = log_;
    if (c.failFactoryCall != 0) engine.FailFactoryCall(c.failFactoryCall);
    if (c.failCreateCall != 0) engine.FailCreateCall(c.failCreateCall, E_FAIL, c.giveSetAnyway);
    const SignatureRun run = Compute();
    EXPECT_EQ(run.code, E_FAIL);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.keys, Strings_{PLMSimilarKeys::kTriangleCount});
    EXPECT_EQ(run.values, Strings_{"4"});
    // The whole log is compared, so this also shows that no file was loaded and no component made
    // after the failure. In the last case the factory goes back before the set that came with the
    // error.
    EXPECT_EQ(log.Events(), c.events);
    EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_) << "the clone must be destroyed";
  }
}

TEST_F(DriverTest, EmptySetWithDefaultOrEmptyNameLists) {
  UseSpecFile(SpecText(418, {}));
  long liveDuringLoop = -1;
  Engine().OnCreate([&liveDuringLoop](RecordingSpecifications& set, int) {
    // Sampled when the number of descriptors is asked for, which is the last call on the main set
    // before the turns begin. The file holds no sections, so no other set overwrites the reading.
    set.SetHook([&liveDuringLoop](const std::string& operation, const std::string&) {
      if (operation == "GetNbDescriptors") liveDuringLoop = TAVRep::GetLiveCount();
    });
  });

  const SignatureRun defaults = Compute();
  EXPECT_EQ(defaults.code, S_OK);
  EXPECT_EQ(defaults.keys, Strings_{PLMSimilarKeys::kTriangleCount});
  EXPECT_EQ(liveDuringLoop, liveReps_ + 2) << "clone and grouping rep exist during the loop";
  EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);

  TAVListValTAVUnicodeString noNames;
  TAVListValTAVUnicodeString noMirrors;
  // An empty list is not the same as a null one. Null selects the default names, of which none is
  // found here, so nothing is added. An empty list asks for 0 names and 0 are found, which counts
  // as complete, so the five closing entries are written with empty values.
  const SignatureRun empty = Compute(nullptr, &noNames, &noMirrors);
  EXPECT_EQ(empty.code, S_OK);
  EXPECT_EQ(empty.keys,
            (Strings_{PLMSimilarKeys::kTriangleCount, PLMSimilarKeys::kSignature,
                      PLMSimilarKeys::kPrecondition, PLMSimilarKeys::kCode,
                      PLMSimilarKeys::kShapeHashKey, PLMSimilarKeys::kSignatureMirror}));
  EXPECT_EQ(empty.values, (Strings_{"4", "", "", "", "", ""}));
}

TEST_F(DriverTest, MissingSpecificationFileRunsNoTurn) {
  TempDir dir;
  EnvGuard env("VARNEX_SIMILAR_SPECS", dir.File("absent.txt"));
  const SignatureRun run = Compute();
  // A file that cannot be loaded is no error for the driver: the main set just stays empty and the
  // loop has nothing to do.
  EXPECT_EQ(run.code, S_OK);
  EXPECT_EQ(run.keys, Strings_{PLMSimilarKeys::kTriangleCount});
  // Positions in the log count from 0: the factory is event 0, the set's creation event 1 and the
  // load event 2.
  EXPECT_EQ(log_.IndexOf("specs#1 LoadFromFile " + dir.File("absent.txt")), 2);
  EXPECT_TRUE(log_.With("made").empty());
}

TEST_F(DriverTest, PreloadedSetIsUsedAndNotReleased) {
  auto* preloaded = new RecordingSpecifications("main", &log_);
  ASSERT_EQ(preloaded->Content().LoadFromText(SpecText(418, kThree)), S_OK);
  ScriptSix();
  const SignatureRun run = Compute(preloaded);
  EXPECT_EQ(run.code, S_OK);
  EXPECT_EQ(traces_.With("use preloaded specs").size(), 1u);
  EXPECT_EQ(traces_.With("use preloaded specs")[0],
            "[PLMSimilarOper::computeSignature] use preloaded specs!!!\n");
  // The first factory is the first turn's: none was asked for the main set.
  EXPECT_EQ(log_.IndexOf("GetSimilarFactory -> factory#1"),
            log_.IndexOf("main GetNbDescriptors") + 1);
  EXPECT_TRUE(log_.With("main Release").empty());
  EXPECT_TRUE(log_.With("main LoadFromFile").empty());
  // The reference count is what it was before the call, so the set is still the caller's and can
  // be read below and used again.
  EXPECT_EQ(preloaded->Count(), 1u);
  int descriptors = 0;
  EXPECT_EQ(preloaded->GetNbDescriptors(descriptors), S_OK);
  EXPECT_EQ(descriptors, 3);
  // One triangle count, three pairs of precondition and signature, and four closing entries make 1
  // + 6 + 4 = 11. The mirror concatenation is missing because the set has none of the default
  // mirror names.
  EXPECT_EQ(run.keys.size(), 11u);  // rows 1, 2 and 3 three times, 4 to 7
  preloaded->Release();
}

TEST_F(DriverTest, CallerNameListsReplaceTheDefaultsOneByOne) {
  // Descriptors named after the default lists and after the caller's own names.
  UseSpecFile(SpecText(418, {{"a", "SDD", "A", "ca"},
                             {"b", "SVLF", "SDD_2016_mirror", "cb"},
                             {"c", "ART3D", "SDD_2016", "cc"}}));
  Script("SDD", {Values({1})});
  Script("SVLF", {Values({1})});
  Script("ART3D", {Values({1})});
  TAVListValTAVUnicodeString names = List({"A"});
  TAVListValTAVUnicodeString mirrors = List({"A", "SDD_2016"});

  // Caller's signature names, default mirror names: "A" matches all (1 of 1), the defaults not.
  const SignatureRun ownNames = Compute(nullptr, &names, nullptr);
  // Names are matched against the third field of a section, its signature key, not against its
  // name "a" or its family. The code list therefore holds just "ca".
  EXPECT_EQ(ownNames.Value(PLMSimilarKeys::kCode), "ca");
  // A concatenation needs its full list of names: here one of the three default mirror names is
  // found, and a partial match writes nothing.
  EXPECT_FALSE(ownNames.Value(PLMSimilarKeys::kSignatureMirror).has_value());

  // Default signature names (only "SDD_2016" is found), caller's mirror names (both found).
  const SignatureRun ownMirrors = Compute(nullptr, nullptr, &mirrors);
  // The mirror values come out as 1 / 3 = 0.333333, although the caller's mirror list has two
  // names and not three.
  EXPECT_FALSE(ownMirrors.Value(PLMSimilarKeys::kSignature).has_value());
  // "SDD_2016" is in both lists: the mirror part keeps the blank the name match added.
  EXPECT_EQ(ownMirrors.Value(PLMSimilarKeys::kSignatureMirror), "0.333333 0.333333  ");

  // The caller's lists are not changed.
  EXPECT_EQ(Strings(names), Strings_{"A"});
  EXPECT_EQ(Strings(mirrors), (Strings_{"A", "SDD_2016"}));
}

TEST_F(DriverTest, EntriesAlreadyInTheListsStay) {
  UseSpecFile(SpecText(418, {}));
  TAVListValTAVUnicodeString keys = List({"k1", "k2"});
  TAVListValTAVUnicodeString values = List({"v1"});
  StdoutCapture capture;
  EXPECT_EQ(PLMSimilarOper::computeSignature(mesh_.get(), keys, values, nullptr, nullptr, nullptr),
            S_OK);
  capture.Finish();
  // The driver appends and does not realign: with two keys and one value to begin with, the
  // triangle count lands at key 3 but value 2. A caller who wants matching positions must pass
  // lists of equal length.
  EXPECT_EQ(Strings(keys), (Strings_{"k1", "k2", PLMSimilarKeys::kTriangleCount}));
  EXPECT_EQ(Strings(values), (Strings_{"v1", "4"}));
}

TEST_F(DriverTest, ReleaseOrderOfACompleteComputation) {
  UseSpecFile(SpecText(418, kThree));
  ScriptSix();
  // The hook has to be installed before the computation, as it is attached when the main set is
  // created.
  WatchMainRelease();
  const SignatureRun run = Compute();
  ASSERT_EQ(run.code, S_OK);
  // Keeps the events that begin or end an object's life, plus the load. Creation of sets is
  // filtered out, so the first three entries are the first factory, the load and that factory's
  // release.
  const Strings_ lifecycle = [this] {
    Strings_ out;
    for (const std::string& e : log_.Events()) {
      if (e.find("Release") != std::string::npos || e.find(" made") != std::string::npos ||
          e.find("GetSimilarFactory") != std::string::npos ||
          e.find("LoadFromFile") != std::string::npos) {
        out.push_back(e);
      }
    }
    return out;
  }();
  ASSERT_FALSE(lifecycle.empty());
  EXPECT_EQ(lifecycle[2], "factory#1 Release");  // right after loading the main set
  // Each turn repeats one pattern: set, factory, component, result. A turn finishes releasing its
  // objects before the next factory is asked for, so the turns never overlap.
  EXPECT_EQ(
      Strings_(lifecycle.begin() + 3, lifecycle.end()),
      (Strings_{"GetSimilarFactory -> factory#2", "SimilarSDDLate#1 made", "specs#2 Release",
                "factory#2 Release", "SimilarSDDLate#1 Release", "SimilarSDDLate#1 result Release",
                "GetSimilarFactory -> factory#3", "SimilarSVLFLate#1 made", "specs#3 Release",
                "factory#3 Release", "SimilarSVLFLate#1 Release",
                "SimilarSVLFLate#1 result Release", "GetSimilarFactory -> factory#4",
                "SimilarARTLate#1 made", "specs#4 Release", "factory#4 Release",
                "SimilarARTLate#1 Release", "SimilarARTLate#1 result Release", "specs#1 Release"}));
  EXPECT_EQ(liveAtMainRelease_, liveReps_) << "clone and grouping rep end before the main set";
}

TEST_F(DriverTest, FailureInTheSecondTurn) {
  struct Case {
    const char* what;
    int failFactoryCall;  // GetSimilarFactory calls: 1 main set, 2 first turn, 3 second turn
    int failCreateCall;   // same numbering for CreateSimilarSpecifications
    bool giveSetAnyway;   // the failing creation still hands out a set
    const char* family2;  // family of the second descriptor
    std::string out;
    Strings_ releases;  // from the second turn on
  };
  const std::vector<Case> cases = {
      {"no factory",
       3,
       0,
       false,
       "SVLF",
       "[PLMSimilarOper::computeSignature] GetSimilarFactory failed!!!\n",
       {"specs#1 Release"}},
      {"no piOneSpecSet",
       0,
       3,
       false,
       "SVLF",
       "[PLMSimilarOper::computeSignature] CreateSimilarSpecifications Failed to create similar "
       "piOneSpecSet",
       {"factory#3 Release", "specs#1 Release"}},
      // The set that came with the failure code is the call's and goes back after the factory.
      {"piOneSpecSet given with a failure code",
       0,
       3,
       true,
       "SVLF",
       "[PLMSimilarOper::computeSignature] CreateSimilarSpecifications Failed to create similar "
       "piOneSpecSet",
       {"factory#3 Release", "specs#3 Release", "specs#1 Release"}},
      {"no component",
       0,
       0,
       false,
       "UNKNOWN",
       "[PLMSimilarOper::computeSignature] Failed to instanciate the descriptor\n",
       {"factory#3 Release", "specs#3 Release", "specs#1 Release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngine();
    RecordingEngine& engine = Engine();
    EventLog& log = log_;
    if (c.failFactoryCall != 0) engine.FailFactoryCall(c.failFactoryCall);
    if (c.failCreateCall != 0) engine.FailCreateCall(c.failCreateCall, E_FAIL, c.giveSetAnyway);
    // The third section is left intact behind the failing one. If the loop went on after an error,
    // that section would add entries and releases that the checks below do not allow.
    UseSpecFile(SpecText(418, {kThree[0], {"b", c.family2, "SVLF_2016_pca", "c2"}, kThree[2]}));
    Script("SDD", {Values({1, -1, 2}, {1})});
    // Starts at -1 for each case, so a reading left by the case before cannot make this one pass.
    long liveAtMainRelease = -1;
    engine.OnCreate([&liveAtMainRelease](RecordingSpecifications& set, int number) {
      if (number != 1) return;
      set.SetHook([&liveAtMainRelease](const std::string& operation, const std::string&) {
        if (operation == "Release") liveAtMainRelease = TAVRep::GetLiveCount();
      });
    });
    // Traces pile up over the cases, so the timing traces are compared as a difference, not as a
    // total.
    const std::size_t tracesBefore = traces_.With("computeDescriptor").size();

    const SignatureRun run = Compute();
    EXPECT_EQ(run.code, E_FAIL);
    // What the first turn has appended is kept when a later turn fails. A caller must look at the
    // return code, since filled lists do not mean success.
    EXPECT_EQ(run.keys, (Strings_{PLMSimilarKeys::kTriangleCount, "SDD_2016_pre", "SDD_2016"}));
    EXPECT_EQ(run.values, (Strings_{"4", "1", "0.25 -0.25 0.5"}));
    EXPECT_EQ(run.out,
              "[PLMSimilarOper::computeSignature] ERROR fail ---- GOTtheKey SDD_2016 but "
              "inconsistent dim it is 3 !!!!!!!!!!! \n" +
                  c.out);
    Strings_ releases = log.With("Release");
    const auto firstTurnEnd =
        std::find(releases.begin(), releases.end(), "SimilarSDDLate#1 result Release");
    // The iterator is advanced by one below, which would be undefined at the end of the list, so a
    // missing release has to stop the test here.
    ASSERT_NE(firstTurnEnd, releases.end());
    EXPECT_EQ(Strings_(firstTurnEnd + 1, releases.end()), c.releases);
    EXPECT_EQ(liveAtMainRelease, liveReps_);
    EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);
    EXPECT_EQ(traces_.With("computeDescriptor").size(), tracesBefore + 1)
        << "the failing turn writes no timing trace";
  }
}

TEST_F(DriverTest, PlatformErrorPassesThroughAfterReleasingEverything) {
  struct Case {
    const char* what;
    RaisePoint point;
    // Counts the calls at the chosen point from 1. Raising at the second signature value means
    // that one value has already been read by then.
    unsigned call;
    Strings_ extraKeys;  // appended by the second descriptor before the error
    Strings_ extraValues;
    // Says whether the component had handed out its result before the error; if so, that result
    // must be released too.
    bool resultMade;
  };
  const std::vector<Case> cases = {
      {"in GenerateDescriptor", RaisePoint::Generate, 1, {}, {}, false},
      {"reading the precondition count", RaisePoint::PreconditionCount, 1, {}, {}, true},
      {"reading a signature value",
       RaisePoint::SignatureValue,
       2,
       {"SVLF_2016_pca_pre"},
       {"5"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngine();
    EventLog& log = log_;
    UseSpecFile(SpecText(418, kThree));
    Script("SDD", {Values({1, -1, 2}, {1})});
    DescriptorScript raising = Values({1, 1}, {5});
    raising.raiseAt = c.point;
    raising.raiseCall = c.call;
    Script("SVLF", {raising});

    TAVListValTAVUnicodeString keys;
    TAVListValTAVUnicodeString values;
    TAVError* caught = nullptr;
    {
      StdoutCapture capture;
      try {
        PLMSimilarOper::computeSignature(mesh_.get(), keys, values, nullptr, nullptr, nullptr);
      } catch (TAVError* error) {
        caught = error;
      }
    }
    ASSERT_NE(caught, nullptr) << "the error must reach the caller";
    _err_cleaner_ cleaner(caught);
    // Pointers are compared, so an error that was copied, wrapped or replaced on its way out would
    // fail.
    EXPECT_EQ(caught, Probe("SVLF").raised) << "the very same error";
    Strings_ expectedKeys{PLMSimilarKeys::kTriangleCount, "SDD_2016_pre", "SDD_2016"};
    Strings_ expectedValues{"4", "1", "0.25 -0.25 0.5"};
    expectedKeys.insert(expectedKeys.end(), c.extraKeys.begin(), c.extraKeys.end());
    expectedValues.insert(expectedValues.end(), c.extraValues.begin(), c.extraValues.end());
    EXPECT_EQ(Strings(keys), expectedKeys);
    EXPECT_EQ(Strings(values), expectedValues);
    Strings_ releases = log.With("Release");
    const auto firstTurnEnd =
        std::find(releases.begin(), releases.end(), "SimilarSDDLate#1 result Release");
    ASSERT_NE(firstTurnEnd, releases.end());
    // On an error the factory goes back before the set, the other way round from a completed turn,
    // where the set is released first. The component and then its result follow, and the main set
    // is last in both cases.
    Strings_ expectedReleases{"factory#3 Release", "specs#3 Release", "SimilarSVLFLate#1 Release"};
    if (c.resultMade) expectedReleases.push_back("SimilarSVLFLate#1 result Release");
    expectedReleases.push_back("specs#1 Release");
    EXPECT_EQ(Strings_(firstTurnEnd + 1, releases.end()), expectedReleases);
    EXPECT_TRUE(log.With("SimilarARTLate").empty()) << "the computation stops at once";
    EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);
  }
}

TEST_F(DriverTest, ErrorBetweenAKeyAndItsValueKeepsTheKey) {
  UseSpecFile(SpecText(418, {kThree[0]}));
  Script("SDD", {Values({1, -1, 2}, {1})});
  TAVError* raised = nullptr;
  Engine().OnCreate([&raised](RecordingSpecifications& set, int number) {
    // Set 2 is the one filled for the first turn; set 1 is the main set and must keep working.
    if (number != 2) return;
    set.SetHook([&raised](const std::string& operation, const std::string& argument) {
      // The code is read after the signature's key has been appended and before its value is, so
      // raising here hits exactly the gap between the two lists.
      if (operation == "GetValue" && argument == "code") {
        raised = new TAVError(E_FAIL, "code unreadable");
        raised->Throw(__FILE__, __LINE__, "GetValue");
      }
    });
  });
  TAVListValTAVUnicodeString keys;
  TAVListValTAVUnicodeString values;
  TAVError* caught = nullptr;
  {
    StdoutCapture capture;
    try {
      PLMSimilarOper::computeSignature(mesh_.get(), keys, values, nullptr, nullptr, nullptr);
    } catch (TAVError* error) {
      caught = error;
    }
  }
  ASSERT_NE(caught, nullptr);
  _err_cleaner_ cleaner(caught);
  EXPECT_EQ(caught, raised);
  EXPECT_EQ(Strings(keys), (Strings_{PLMSimilarKeys::kTriangleCount, "SDD_2016_pre", "SDD_2016"}));
  // Three keys stand against two values: nothing is rolled back. After an error a caller cannot
  // take the lists as parallel.
  EXPECT_EQ(Strings(values), (Strings_{"4", "1"}));
  EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);
  EXPECT_EQ(log_.With("specs#1 Release").size(), 1u);
}

// A caller's set that counts more descriptors than it gives pair counts for: the pair count
// lookup of the first turn raises the kit's error, which reaches the caller once the turn's
// objects and the call's own are back.
TEST_F(DriverTest, DescriptorWithoutAPairCountRaisesAfterReleasing) {
  auto* preloaded = new RecordingSpecifications("main", &log_);
  ASSERT_EQ(preloaded->Content().LoadFromText(SpecText(418, kThree)), S_OK);
  // Makes just the pair count query fail. The number of descriptors is still reported as 3, so the
  // loop starts and looks up a count that is not there.
  preloaded->SetFailure([](const std::string& operation, const std::string&) {
    return operation == "GetNbSpecsPerDescriptor";
  });
  TAVListValTAVUnicodeString keys;
  TAVListValTAVUnicodeString values;
  TAVError* caught = nullptr;
  {
    StdoutCapture capture;
    try {
      PLMSimilarOper::computeSignature(mesh_.get(), keys, values, preloaded, nullptr, nullptr);
    } catch (TAVError* error) {
      caught = error;
    }
  }
  ASSERT_NE(caught, nullptr);
  _err_cleaner_ cleaner(caught);
  EXPECT_EQ(caught->GetCode(), E_INVALIDARG);
  EXPECT_EQ(Strings(keys), Strings_{PLMSimilarKeys::kTriangleCount});
  EXPECT_EQ(Strings(values), Strings_{"4"});
  // With a preloaded set no factory is needed for a main set, so both numbers 1 belong to the
  // first turn. The caller's own set is absent from the releases.
  EXPECT_EQ(log_.With("Release"), (Strings_{"factory#1 Release", "specs#1 Release"}));
  EXPECT_TRUE(log_.With("made").empty());
  EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);
  EXPECT_EQ(preloaded->Count(), 1u);
  preloaded->Release();
}

// A component that fails with an ordinary C++ exception.
class ThrowingDescriptor : public TAVI3DSimilarDescriptor {
 public:
  explicit ThrowingDescriptor(EventLog& log) : log_(log) {}
  // No references are counted: the value is fixed, and the first Release destroys the object. It
  // fits a user that holds a single reference.
  unsigned long AddRef() override { return 2; }
  unsigned long Release() override {
    // Logged before the delete, because the reference to the log is a member of the object being
    // destroyed.
    log_.Add("throwing Release");
    delete this;
    return 0;
  }
  HRESULT GenerateDescriptor(TAV3DRep*, TAVISimilarSpecifications*,
                             TAVISimilarDescriptorResult**) override {
    throw std::runtime_error("not a platform error");
  }

 private:
  EventLog& log_;
};

TEST_F(DriverTest, OtherExceptionsAlsoReleaseEverything) {
  UseSpecFile(SpecText(418, {kThree[0]}));
  // Replaces the regular component for the rest of this test and makes a new object per request,
  // as each one deletes itself on release.
  TAVComponentOverride throwing("SimilarSDDLate", IID_TAVI3DSimilarDescriptor,
                                [this]() -> TAVIUnknown* { return new ThrowingDescriptor(log_); });
  TAVListValTAVUnicodeString keys;
  TAVListValTAVUnicodeString values;
  StdoutCapture capture;
  EXPECT_THROW(
      PLMSimilarOper::computeSignature(mesh_.get(), keys, values, nullptr, nullptr, nullptr),
      std::runtime_error);
  capture.Finish();
  // The order is the same as for a platform error, so cleanup does not depend on the kind of
  // exception. There is no result to release, as the component throws before making one. The
  // exception itself reaches the caller with its own type.
  EXPECT_EQ(log_.With("Release"),
            (Strings_{"factory#1 Release", "factory#2 Release", "specs#2 Release",
                      "throwing Release", "specs#1 Release"}));
  EXPECT_EQ(TAVRep::GetLiveCount(), liveReps_);
}

TEST_F(DriverTest, ComponentsWorkOnABaggedCloneOfTheRepresentation) {
  UseSpecFile(SpecText(418, kThree));
  const SignatureRun run = Compute();
  ASSERT_EQ(run.code, S_OK);
  const DescriptorProbe& sdd = Probe("SDD");
  const DescriptorProbe& art = Probe("ART3D");
  ASSERT_EQ(sdd.reps.size(), 1u);
  ASSERT_EQ(art.reps.size(), 1u);
  EXPECT_NE(sdd.reps[0], mesh_.get());
  EXPECT_EQ(sdd.reps[0], art.reps[0]) << "one clone for the whole loop";
  // The values recorded by the test component show what it saw during its turn: all 4 triangles,
  // in a bag, with two representations more than the baseline, namely the clone and the bag around
  // it.
  EXPECT_EQ(sdd.triangles[0], 4u);
  EXPECT_TRUE(sdd.inBag[0]);
  EXPECT_EQ(sdd.liveReps[0], liveReps_ + 2);
  // The caller's mesh must come through unchanged.
  EXPECT_EQ(mesh_->GetTriangleCount(), 4);
}

TEST(CloneRep, CopiesThroughTheGraphicsStream) {
  TAVRepPtr<TAV3DMeshRep> mesh = MakeFan(5);
  TAV3DRep* copy = nullptr;
  EXPECT_EQ(PLMSimilarOper::CloneRep(mesh.get(), copy), S_OK);
  ASSERT_NE(copy, nullptr);
  // The copy belongs to the caller, and the smart pointer takes it over at once so that a failing
  // check below cannot leak it.
  TAVRepPtr<TAV3DRep> owned(copy);
  EXPECT_NE(copy, mesh.get());
  auto* copiedMesh = dynamic_cast<TAV3DMeshRep*>(copy);
  ASSERT_NE(copiedMesh, nullptr);
  // The contents are equal while the addresses differ, so this is a deep copy and not a second
  // reference to the source.
  EXPECT_EQ(copiedMesh->GetPositions(), mesh->GetPositions());
  EXPECT_EQ(copiedMesh->GetIndices(), mesh->GetIndices());
}

TEST(CloneRep, NullSourceIsRefusedAndTheOutputUntouched) {
  // An arbitrary non-null address that is compared but never dereferenced. Starting from null
  // would not show whether the output had been written.
  TAV3DRep* sentinel = reinterpret_cast<TAV3DRep*>(0x10);
  TAV3DRep* out = sentinel;
  StdoutCapture capture;
  EXPECT_EQ(PLMSimilarOper::CloneRep(nullptr, out), E_INVALIDARG);
  EXPECT_EQ(capture.Finish(), "[PLM3DSimilarDNAODTHelpers::CloneRep] bad args\n");
  EXPECT_EQ(out, sentinel);
}

// A representation of a class the scene kit does not know: the stream writer refuses it, so the
// clone is empty while CloneRep still reports success.
class ForeignRep : public TAV3DRep {
 public:
  // Claims to be a mesh without deriving from TAV3DMeshRep, so the reported type alone is not
  // enough to get it written to the stream.
  TAVRepType GetType() const override { return TAVRepType::Mesh; }
};

TEST(CloneRep, AStreamWithoutRepresentationGivesNullAndStillSucceeds) {
  auto* foreign = new ForeignRep;
  // Starts from a non-null value, so the null found below must have been written by CloneRep.
  // Callers have to test the pointer as well as the return code, whereas refused arguments leave
  // the pointer alone.
  TAV3DRep* out = reinterpret_cast<TAV3DRep*>(0x10);
  EXPECT_EQ(PLMSimilarOper::CloneRep(foreign, out), S_OK);
  EXPECT_EQ(out, nullptr);
  foreign->Destroy();
}

}  // namespace
}  // namespace varnex::testing
