/*
 * Provides the set-up, input builders and runners shared by the signature tests. The constructor
 * installs a recording engine and one scripted component per family, and all of them write to the
 * same log, so the order of events across objects can be checked. A test scripts the components
 * and chooses a specification file or set, then calls Compute, which copies the resulting lists
 * into plain strings. Probes afterwards tell what the components saw.
 */
#include "SignatureFixture.h"

#include "platform/scene/TAVRep.h"
#include "platform/services/PLMBasicFileUtilities.h"
#include "signature/PLMSimilarOper.h"
#include "support/StdoutCapture.h"

namespace varnex::testing {

namespace {
const std::map<std::string, std::string> kComponentOfFamily = {
    {"SDD", "SimilarSDDLate"}, {"SVLF", "SimilarSVLFLate"}, {"ART3D", "SimilarARTLate"}};
}  // namespace

std::string SpecText(int version, const std::vector<SectionSpec>& sections) {
  std::string text = "VARNEX-SIMILAR-SPECS " + std::to_string(version) + "\n";
  for (const SectionSpec& s : sections) {
    text += "[" + s.id + "]\n";
    text += "family = " + s.family + "\n";
    text += "name = " + s.signatureMeta + "\n";
    text += "code = " + s.code + "\n";
    text += "preconditionMeta = " + s.signatureMeta + "_pre\n";
    text += "signatureMeta = " + s.signatureMeta + "\n";
  }
  return text;
}

std::optional<std::string> SignatureRun::Value(const std::string& key) const {
  // Stops at the shorter list, so a key without a value counts as not found. With repeated keys
  // the first entry wins.
  for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    if (keys[i] == key) return values[i];
  }
  return std::nullopt;
}

std::vector<std::string> Strings(const TAVListValTAVUnicodeString& list) {
  std::vector<std::string> out;
  // The platform list is indexed from 1 to Size() inclusive.
  for (int i = 1; i <= list.Size(); ++i) out.push_back(list[i].ToUtf8());
  return out;
}

std::string Md5(const std::string& text) {
  TAVUnicodeString digest;
  PLMBasicFileUtilities::computeMD5FromString(TAVUnicodeString::FromUtf8(text), digest);
  return digest.ToUtf8();
}

DescriptorScript Values(std::vector<float> signature, std::vector<float> precondition) {
  DescriptorScript script;
  script.signature = std::move(signature);
  script.precondition = std::move(precondition);
  return script;
}

TAVListValTAVUnicodeString List(const std::vector<std::string>& strings) {
  TAVListValTAVUnicodeString list;
  for (const std::string& s : strings) list.Append(TAVUnicodeString::FromUtf8(s));
  return list;
}

SignatureTest::SignatureTest() : mesh_(MakeTetrahedron()) {
  engine_.emplace(log_);
  for (const auto& [family, name] : kComponentOfFamily) {
    // The single default script has no values, so a family that a test leaves unscripted still
    // gives a result with empty lists.
    components_[family] =
        std::make_unique<ScriptedComponent>(name, std::vector<DescriptorScript>{{}}, &log_);
  }
  // Taken after the mesh is made, so the tetrahedron itself is part of the baseline the tests
  // compare with.
  liveReps_ = TAVRep::GetLiveCount();
}

void SignatureTest::ResetEngine() {
  // The old engine goes before the log is cleared, so nothing of it remains there. Scripted
  // components, their probes and the recorded traces are kept.
  engine_.reset();
  log_.Clear();
  engine_.emplace(log_);
}

void SignatureTest::UseSpecFile(const std::string& text) {
  // The old guard must go first. Destroyed after the new one was made, it would put the earlier
  // value back over the new path.
  specEnv_.reset();
  specFile_ = std::make_unique<TempFile>(text);
  specEnv_ = std::make_unique<EnvGuard>("VARNEX_SIMILAR_SPECS", specFile_->Path());
}

void SignatureTest::Script(const std::string& family, std::vector<DescriptorScript> scripts) {
  const std::string& name = kComponentOfFamily.at(family);
  // The old component is destroyed before its successor is made, so two are not registered under
  // one name. Its probe goes with it, and a reference from an earlier Probe call is then invalid.
  components_[family].reset();
  components_[family] = std::make_unique<ScriptedComponent>(name, std::move(scripts), &log_);
}

const DescriptorProbe& SignatureTest::Probe(const std::string& family) const {
  return components_.at(family)->Probe();
}

SignatureRun SignatureTest::Compute(TAVISimilarSpecifications* specs,
                                    TAVListValTAVUnicodeString* signatureNames,
                                    TAVListValTAVUnicodeString* mirrorNames) {
  return ComputeOn(mesh_.get(), specs, signatureNames, mirrorNames);
}

SignatureRun SignatureTest::ComputeOn(const TAV3DRep* rep, TAVISimilarSpecifications* specs,
                                      TAVListValTAVUnicodeString* signatureNames,
                                      TAVListValTAVUnicodeString* mirrorNames) {
  TAVListValTAVUnicodeString keys;
  TAVListValTAVUnicodeString values;
  SignatureRun run;
  StdoutCapture capture;
  run.code =
      PLMSimilarOper::computeSignature(rep, keys, values, specs, signatureNames, mirrorNames);
  run.out = capture.Finish();
  run.keys = Strings(keys);
  run.values = Strings(values);
  return run;
}

}  // namespace varnex::testing
