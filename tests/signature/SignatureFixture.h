#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/similarity/TAVISimilarSpecifications.h"
#include "support/EnvGuard.h"
#include "support/EventLog.h"
#include "support/RecordingEngine.h"
#include "support/ScriptedComponent.h"
#include "support/TempDir.h"
#include "support/TempFile.h"
#include "support/TestMeshes.h"
#include "support/TraceRecorder.h"

namespace varnex::testing {

// One descriptor section of a specification file.
struct SectionSpec {
  std::string id;
  std::string family;
  std::string signatureMeta;  // also the descriptor's "name"
  std::string code;
};

// A specification file of the given version and sections, each with the pairs family, name,
// code, preconditionMeta ("<signatureMeta>_pre") and signatureMeta, in this order.
std::string SpecText(int version, const std::vector<SectionSpec>& sections);

// Keys and values a computeSignature call left, with its result code and standard output.
struct SignatureRun {
  HRESULT code = S_OK;
  std::vector<std::string> keys;
  std::vector<std::string> values;
  std::string out;
  // Value of the first entry with key, or nullopt.
  std::optional<std::string> Value(const std::string& key) const;
};

std::vector<std::string> Strings(const TAVListValTAVUnicodeString& list);
// The MD5 text that the light services give for text.
std::string Md5(const std::string& text);
DescriptorScript Values(std::vector<float> signature, std::vector<float> precondition = {});
TAVListValTAVUnicodeString List(const std::vector<std::string>& strings);

// Shared set-up of the signature service tests: a recording factory provider, scripted
// components for the three descriptor families, a trace recorder and a tetrahedron.
class SignatureTest : public ::testing::Test {
 protected:
  SignatureTest();

  // The specification file the default path locates (written to a temporary file).
  void UseSpecFile(const std::string& text);
  // Directory of the file given to UseSpecFile (resource files are looked up there).
  std::string SpecDirectory() const { return specFile_ ? specFile_->Directory() : std::string(); }
  // Scripts of the component of family "SDD", "SVLF" or "ART3D" (instance k follows script k).
  void Script(const std::string& family, std::vector<DescriptorScript> scripts);
  const DescriptorProbe& Probe(const std::string& family) const;

  // Runs computeSignature on rep (the tetrahedron by default) with standard output captured.
  SignatureRun Compute(TAVISimilarSpecifications* specs = nullptr,
                       TAVListValTAVUnicodeString* signatureNames = nullptr,
                       TAVListValTAVUnicodeString* mirrorNames = nullptr);
  SignatureRun ComputeOn(const TAV3DRep* rep, TAVISimilarSpecifications* specs = nullptr,
                         TAVListValTAVUnicodeString* signatureNames = nullptr,
                         TAVListValTAVUnicodeString* mirrorNames = nullptr);

  // Starts over: empties the log and installs a fresh recording engine (counters from 1).
  void ResetEngine();
  RecordingEngine& Engine() { return *engine_; }

  EventLog log_;
  std::optional<RecordingEngine> engine_;
  TraceRecorder traces_;
  TAVRepPtr<TAV3DMeshRep> mesh_;
  long liveReps_ = 0;  // representations alive once the fixture is set up

 private:
  std::unique_ptr<TempFile> specFile_;
  std::unique_ptr<EnvGuard> specEnv_;
  std::map<std::string, std::unique_ptr<ScriptedComponent>> components_;
};

}  // namespace varnex::testing
