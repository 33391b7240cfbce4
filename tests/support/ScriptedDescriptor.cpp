/*
 * Plays the part of a descriptor generator: it records what it was given, then raises, fails or
 * hands out a result as the script says. The probe and the script are passed on to the result, so
 * one probe gathers what happens at both levels.
 */
#include "support/ScriptedDescriptor.h"

#include <utility>

#include "platform/scene/TAVSceneTriangles.h"
#include "support/ScriptedResult.h"

namespace varnex::testing {

ScriptedDescriptor::ScriptedDescriptor(std::string label, DescriptorScript script, EventLog* log,
                                       std::shared_ptr<DescriptorProbe> probe)
    : label_(std::move(label)), script_(std::move(script)), log_(log), probe_(std::move(probe)) {}

unsigned long ScriptedDescriptor::AddRef() {
  return ++count_;
}

unsigned long ScriptedDescriptor::Release() {
  if (log_ != nullptr) log_->Add(label_ + " Release");
  const unsigned long left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT ScriptedDescriptor::GenerateDescriptor(TAV3DRep* rep, TAVISimilarSpecifications* specs,
                                               TAVISimilarDescriptorResult** result) {
  if (log_ != nullptr) log_->Add(label_ + " GenerateDescriptor");
  // Recorded before any scripted outcome, so failing calls are in the probe too. Each call appends
  // one entry to every list, which keeps the lists aligned by call.
  if (probe_) {
    ++probe_->generated;
    probe_->reps.push_back(rep);
    probe_->liveReps.push_back(TAVRep::GetLiveCount());
    probe_->triangles.push_back(TAVSceneTriangles::Count(rep));
    probe_->inBag.push_back(rep != nullptr && rep->GetParent() != nullptr);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (specs != nullptr) {
      TAVUnicodeString key;
      TAVUnicodeString value;
      // Positions start at 1 and the walk ends at the first negative code. With a
      // RecordingSpecifications these reads appear in its log as well.
      for (int position = 1; specs->GetKeyValueAt(position, key, value) >= 0; ++position) {
        pairs.emplace_back(key.ToUtf8(), value.ToUtf8());
      }
    }
    probe_->specs.push_back(std::move(pairs));
  }
  if (script_.raiseAt == RaisePoint::Generate) {
    auto* error = new TAVError(E_FAIL, "scripted error in GenerateDescriptor");
    // Kept before the throw, so that a test can compare the error it catches with the one raised
    // here.
    if (probe_) probe_->raised = error;
    error->Throw(__FILE__, __LINE__, "GenerateDescriptor");
  }
  if (result == nullptr) return E_POINTER;
  if (!script_.giveResult) {
    *result = nullptr;
    return script_.generateCode.value_or(E_FAIL);
  }
  *result = new ScriptedResult(label_ + " result", script_, log_, probe_);
  // generateCode replaces only the returned code, so a script can pair a result with a failure, or
  // above, a null result with success.
  return script_.generateCode.value_or(S_OK);
}

}  // namespace varnex::testing
