#pragma once

#include "platform/scene/TAV3DRep.h"
#include "platform/similarity/TAVISimilarDescriptorResult.h"
#include "platform/similarity/TAVISimilarSpecifications.h"
#include "platform/similarity/TAVIUnknown.h"

VARNEX_PLATFORM_API extern const TAVIID IID_TAVI3DSimilarDescriptor;

// A descriptor component: computes one descriptor of a representation as a one-descriptor
// specification set says.
class VARNEX_PLATFORM_API TAVI3DSimilarDescriptor : public TAVIUnknown {
 public:
  // On success *result is a new result owned by the caller; otherwise it is null.
  virtual HRESULT GenerateDescriptor(TAV3DRep* rep, TAVISimilarSpecifications* specs,
                                     TAVISimilarDescriptorResult** result) = 0;
};

// Makes a new component registered under name giving the interface iid; E_FAIL and *object null
// for an unknown name, E_NOINTERFACE for another interface, E_POINTER for a null object.
VARNEX_PLATFORM_API HRESULT TAVInstantiateComponent(const char* name, const TAVIID& iid,
                                                    void** object);
