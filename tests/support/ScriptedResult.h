/*
 * Declares the result object that a scripted descriptor hands out, with its own copy of the script
 * and a share in the probe.
 */
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/similarity/TAVISimilarDescriptorResult.h"
#include "support/DescriptorScript.h"
#include "support/EventLog.h"

namespace varnex::testing {

// A descriptor result that follows a DescriptorScript; logs "<label> Release".
class ScriptedResult : public TAVISimilarDescriptorResult {
 public:
  ScriptedResult(std::string label, DescriptorScript script, EventLog* log,
                 std::shared_ptr<DescriptorProbe> probe);

  unsigned long AddRef() override;
  unsigned long Release() override;
  HRESULT GetNbSignatureValues(unsigned& count) override;
  HRESULT GetSignatureValue(unsigned index, float& value) override;
  HRESULT GetNbPreconditionValues(unsigned& count) override;
  HRESULT GetPreconditionValue(unsigned index, float& value) override;

 private:
  // Private, so the object must live on the heap and ends through Release.
  ~ScriptedResult() override = default;
  [[noreturn]] void Raise(const char* where);

  // Starts at 1: the creator holds the first reference.
  std::atomic<unsigned long> count_{1};
  std::string label_;
  DescriptorScript script_;
  // Not owned; null turns logging off.
  EventLog* log_;
  std::shared_ptr<DescriptorProbe> probe_;
  // Calls made so far on this object, the current one included once the getter has started.
  unsigned signatureCalls_ = 0;
  unsigned preconditionCalls_ = 0;
};

}  // namespace varnex::testing
