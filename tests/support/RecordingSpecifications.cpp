/*
 * Wraps a real specification set so that a test can watch calls and make them fail. Each interface
 * method first passes through Note, which logs, then runs the hook, then asks the failure
 * predicate; only after that is the call forwarded to the wrapped content.
 */
#include "support/RecordingSpecifications.h"

#include <stdexcept>
#include <utility>

namespace varnex::testing {

// Creates the wrapped set at once, so content_ is not null in a finished object and the forwarding
// methods need no check. The one reference taken here is given back by the destructor.
RecordingSpecifications::RecordingSpecifications(std::string label, EventLog* log)
    : label_(std::move(label)), log_(log), content_(TAVSimilarSpecifications::Create()) {
  if (content_ == nullptr) throw std::bad_alloc();
}

RecordingSpecifications::~RecordingSpecifications() {
  content_->Release();
}

// The entry is logged before the hook runs, so a call whose hook throws still shows in the log.
bool RecordingSpecifications::Note(const std::string& operation, const std::string& argument) {
  if (log_ != nullptr) {
    log_->Add(argument.empty() ? label_ + " " + operation
                               : label_ + " " + operation + " " + argument);
  }
  if (hook_) hook_(operation, argument);
  return failure_ && failure_(operation, argument);
}

unsigned long RecordingSpecifications::AddRef() {
  // The failure answer is ignored: AddRef and Release report a count, not an HRESULT, so a
  // predicate cannot stop them.
  Note("AddRef", "");
  return ++count_;
}

unsigned long RecordingSpecifications::Release() {
  // Logged and hooked before the count drops, while the object still surely exists.
  Note("Release", "");
  const unsigned long left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT RecordingSpecifications::SetValue(const TAVUnicodeString& key,
                                          const TAVUnicodeString& value) {
  if (Note("SetValue", key.ToUtf8() + "=" + value.ToUtf8())) return E_FAIL;
  return content_->SetValue(key, value);
}

HRESULT RecordingSpecifications::GetValue(const TAVUnicodeString& key, TAVUnicodeString& value) {
  if (Note("GetValue", key.ToUtf8())) return E_FAIL;
  return content_->GetValue(key, value);
}

HRESULT RecordingSpecifications::GetKeyValueAt(int position, TAVUnicodeString& key,
                                               TAVUnicodeString& value) {
  if (Note("GetKeyValueAt", std::to_string(position))) return E_FAIL;
  return content_->GetKeyValueAt(position, key, value);
}

HRESULT RecordingSpecifications::LoadFromFile(const TAVUnicodeString& path) {
  if (Note("LoadFromFile", path.ToUtf8())) return E_FAIL;
  // Checked after Note, so a scripted failure wins over keeping the content.
  if (keepOnLoad_) return S_OK;
  return content_->LoadFromFile(path);
}

HRESULT RecordingSpecifications::GetNbDescriptors(int& count) {
  if (Note("GetNbDescriptors", "")) return E_FAIL;
  return content_->GetNbDescriptors(count);
}

HRESULT RecordingSpecifications::GetNbSpecsPerDescriptor(TAVRawCollint& counts) {
  if (Note("GetNbSpecsPerDescriptor", "")) return E_FAIL;
  return content_->GetNbSpecsPerDescriptor(counts);
}

HRESULT RecordingSpecifications::GetVersion(int& version) {
  if (Note("GetVersion", "")) return E_FAIL;
  return content_->GetVersion(version);
}

}  // namespace varnex::testing
