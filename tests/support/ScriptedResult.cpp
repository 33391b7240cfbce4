/*
 * Serves the signature and precondition values of a script, with errors placed at chosen calls.
 * Both halves work alike: the count getter gives the list size, and the value getter counts its
 * own calls, then checks for a raise, a failure code and the index range, in that order.
 */
#include "support/ScriptedResult.h"

#include <utility>

namespace varnex::testing {

ScriptedResult::ScriptedResult(std::string label, DescriptorScript script, EventLog* log,
                               std::shared_ptr<DescriptorProbe> probe)
    : label_(std::move(label)), script_(std::move(script)), log_(log), probe_(std::move(probe)) {}

unsigned long ScriptedResult::AddRef() {
  return ++count_;
}

unsigned long ScriptedResult::Release() {
  if (log_ != nullptr) log_->Add(label_ + " Release");
  const unsigned long left = --count_;
  if (left == 0) delete this;
  return left;
}

// The error is noted in the probe first, since control does not come back after Throw.
void ScriptedResult::Raise(const char* where) {
  auto* error = new TAVError(E_FAIL, std::string("scripted error in ") + where);
  if (probe_) probe_->raised = error;
  error->Throw(__FILE__, __LINE__, where);
}

HRESULT ScriptedResult::GetNbSignatureValues(unsigned& count) {
  if (script_.raiseAt == RaisePoint::SignatureCount) Raise("GetNbSignatureValues");
  // count is filled in even when the scripted code is a failure.
  count = static_cast<unsigned>(script_.signature.size());
  return script_.signatureCountCode;
}

HRESULT ScriptedResult::GetSignatureValue(unsigned index, float& value) {
  // Counts calls, not indexes: with raiseCall 3 the third call raises whatever index it asks for,
  // and calls that fail count too.
  ++signatureCalls_;
  if (script_.raiseAt == RaisePoint::SignatureValue && signatureCalls_ == script_.raiseCall) {
    Raise("GetSignatureValue");
  }
  if (signatureCalls_ == script_.failSignatureCall) return E_FAIL;
  // On this and the other failures value is left untouched.
  if (index >= script_.signature.size()) return E_INVALIDARG;
  value = script_.signature[index];
  return S_OK;
}

HRESULT ScriptedResult::GetNbPreconditionValues(unsigned& count) {
  if (script_.raiseAt == RaisePoint::PreconditionCount) Raise("GetNbPreconditionValues");
  count = static_cast<unsigned>(script_.precondition.size());
  return script_.preconditionCountCode;
}

HRESULT ScriptedResult::GetPreconditionValue(unsigned index, float& value) {
  // Separate from the signature counter, so reading signature values does not shift which
  // precondition call fails.
  ++preconditionCalls_;
  if (script_.raiseAt == RaisePoint::PreconditionValue && preconditionCalls_ == script_.raiseCall) {
    Raise("GetPreconditionValue");
  }
  if (preconditionCalls_ == script_.failPreconditionCall) return E_FAIL;
  if (index >= script_.precondition.size()) return E_INVALIDARG;
  value = script_.precondition[index];
  return S_OK;
}

}  // namespace varnex::testing
