#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/TAVError.h"
#include "platform/kit/TAVResult.h"
#include "platform/scene/TAV3DRep.h"

namespace varnex::testing {

// Where a scripted component or its result raises a platform error.
enum class RaisePoint {
  None,
  Generate,           // in GenerateDescriptor, before giving a result
  PreconditionCount,  // in GetNbPreconditionValues
  PreconditionValue,  // in the raiseCall-th GetPreconditionValue
  SignatureCount,     // in GetNbSignatureValues
  SignatureValue,     // in the raiseCall-th GetSignatureValue
};

// What a scripted descriptor component does.
struct DescriptorScript {
  bool giveResult = true;  // false: GenerateDescriptor gives no result
  // Code GenerateDescriptor returns; unset: S_OK with a result, E_FAIL without.
  std::optional<HRESULT> generateCode;
  std::vector<float> signature;
  std::vector<float> precondition;
  HRESULT signatureCountCode = S_OK;     // code of GetNbSignatureValues (the count is still set)
  HRESULT preconditionCountCode = S_OK;  // code of GetNbPreconditionValues
  // The n-th call (1-based, over the result's life) of the value reader fails with E_FAIL and
  // leaves the value untouched; 0 never fails. The signature values are read twice (sum, then
  // formatting), so call count+1 is the first read of the second pass.
  unsigned failSignatureCall = 0;
  unsigned failPreconditionCall = 0;
  RaisePoint raiseAt = RaisePoint::None;
  unsigned raiseCall = 1;
};

// What the scripted components of one name saw, over all their instances.
struct DescriptorProbe {
  int made = 0;
  int generated = 0;
  std::vector<const TAV3DRep*> reps;  // rep of each GenerateDescriptor call
  std::vector<long> liveReps;         // TAVRep::GetLiveCount() at each call
  std::vector<unsigned> triangles;    // triangle count of each rep
  std::vector<bool> inBag;            // whether each rep had a parent
  // All pairs of the specification set of each call, in position order.
  std::vector<std::vector<std::pair<std::string, std::string>>> specs;
  TAVError* raised = nullptr;  // the error raised last, when the script raises
};

}  // namespace varnex::testing
