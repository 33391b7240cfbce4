#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/similarity/TAVI3DSimilarDescriptor.h"
#include "support/DescriptorScript.h"
#include "support/EventLog.h"

namespace varnex::testing {

// A descriptor component that follows a DescriptorScript. Logs "<label> GenerateDescriptor" and
// "<label> Release"; its results are labelled "<label> result".
class ScriptedDescriptor : public TAVI3DSimilarDescriptor {
 public:
  ScriptedDescriptor(std::string label, DescriptorScript script, EventLog* log,
                     std::shared_ptr<DescriptorProbe> probe);

  unsigned long AddRef() override;
  unsigned long Release() override;
  HRESULT GenerateDescriptor(TAV3DRep* rep, TAVISimilarSpecifications* specs,
                             TAVISimilarDescriptorResult** result) override;

 private:
  ~ScriptedDescriptor() override = default;

  std::atomic<unsigned long> count_{1};
  std::string label_;
  DescriptorScript script_;
  EventLog* log_;
  std::shared_ptr<DescriptorProbe> probe_;
};

}  // namespace varnex::testing
