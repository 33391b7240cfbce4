#pragma once

#include <vector>

#include "platform/similarity/TAVI3DSimilarDescriptor.h"
#include "platform/similarity/TAVRefCounted.h"

namespace varnex::descriptors::detail {
class SurfaceCache;
}

// What the engine's descriptor components share: reference counting, the prepared surface of the
// representation (cached on it, so that the descriptors of one call prepare it once), the
// precondition values and the checks on the result.
//
// Precondition values, the same for every descriptor (model units): the part's extents along its
// first, second and third principal axes, its surface area and its enclosed volume (computed by
// the divergence theorem; only meaningful for a closed surface). A value beyond the single-
// precision range is given as the largest float.
class TAVSimilarDescriptorComponent : public TAVRefCounted<TAVI3DSimilarDescriptor> {
 public:
  // Gives no result (null, negative code) for a null rep (E_INVALIDARG), a tree without usable
  // triangle (E_FAIL), a malformed parameter (E_INVALIDARG) or a shortage of memory
  // (E_OUTOFMEMORY). E_POINTER when result is null.
  HRESULT GenerateDescriptor(TAV3DRep* rep, TAVISimilarSpecifications* specs,
                             TAVISimilarDescriptorResult** result) final;

 protected:
  TAVSimilarDescriptorComponent() = default;
  ~TAVSimilarDescriptorComponent() override = default;

  // The signature values of the cached surface (never null there) as specs ask; a negative code
  // gives no result.
  virtual HRESULT Compute(varnex::descriptors::detail::SurfaceCache& cache,
                          TAVISimilarSpecifications* specs, std::vector<float>& signature) = 0;

 private:
};
