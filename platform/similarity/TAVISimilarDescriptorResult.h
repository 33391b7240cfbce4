#pragma once

#include "platform/kit/TAVResult.h"
#include "platform/similarity/TAVIUnknown.h"

// The values a descriptor component gives: signature values and precondition values. Reading an
// index at or past the count gives E_INVALIDARG and leaves the value unchanged.
class VARNEX_PLATFORM_API TAVISimilarDescriptorResult : public TAVIUnknown {
 public:
  virtual HRESULT GetNbSignatureValues(unsigned& count) = 0;
  virtual HRESULT GetSignatureValue(unsigned index, float& value) = 0;
  virtual HRESULT GetNbPreconditionValues(unsigned& count) = 0;
  virtual HRESULT GetPreconditionValue(unsigned index, float& value) = 0;
};
