#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/similarity/TAVISimilarSpecifications.h"
#include "platform/similarity/TAVSimilarSpecifications.h"
#include "support/EventLog.h"

namespace varnex::testing {

// A specification set that keeps its content in a real TAVSimilarSpecifications and logs every
// call as "<label> <Operation> <argument>" ("specs#2 GetKeyValueAt 6", "specs#2 SetValue
// family=SDD", "specs#2 Release"). A hook runs before each call acts (it may raise a TAVError).
class RecordingSpecifications : public TAVISimilarSpecifications {
 public:
  using Hook = std::function<void(const std::string& operation, const std::string& argument)>;

  // A new set, count 1.
  RecordingSpecifications(std::string label, EventLog* log);

  // The content, for filling and inspecting.
  TAVSimilarSpecifications& Content() { return *content_; }
  void SetHook(Hook hook) { hook_ = std::move(hook); }
  // When the predicate holds for a call, the call is logged and gives E_FAIL without acting.
  using Failure = std::function<bool(const std::string& operation, const std::string& argument)>;
  void SetFailure(Failure failure) { failure_ = std::move(failure); }
  // When set, LoadFromFile only logs and gives S_OK, keeping the content a test put in.
  void KeepContentOnLoad(bool keep) { keepOnLoad_ = keep; }
  unsigned long Count() const { return count_; }
  const std::string& Label() const { return label_; }

  unsigned long AddRef() override;
  unsigned long Release() override;
  HRESULT SetValue(const TAVUnicodeString& key, const TAVUnicodeString& value) override;
  HRESULT GetValue(const TAVUnicodeString& key, TAVUnicodeString& value) override;
  HRESULT GetKeyValueAt(int position, TAVUnicodeString& key, TAVUnicodeString& value) override;
  HRESULT LoadFromFile(const TAVUnicodeString& path) override;
  HRESULT GetNbDescriptors(int& count) override;
  HRESULT GetNbSpecsPerDescriptor(TAVRawCollint& counts) override;
  HRESULT GetVersion(int& version) override;

 private:
  ~RecordingSpecifications() override;
  // Logs the call and runs the hook; true when the call must fail.
  bool Note(const std::string& operation, const std::string& argument);

  std::atomic<unsigned long> count_{1};
  std::string label_;
  EventLog* log_;
  TAVSimilarSpecifications* content_;
  Hook hook_;
  Failure failure_;
  bool keepOnLoad_ = false;
};

}  // namespace varnex::testing
