/*
 * Runs the steps the descriptor components share: take the surface cache of the representation,
 * let the derived Compute fill the signature, check its values, then pack them with five
 * precondition floats into a new result. The caller's pointer receives an object only in the last
 * step, so every failure after the null check on it leaves it null.
 */
#include "platform/descriptors/TAVSimilarDescriptorComponent.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "platform/descriptors/detail/SurfaceCache.h"
#include "platform/similarity/TAVSimilarDescriptorResult.h"

namespace {

// Narrowing a double beyond float's range is undefined behaviour, hence the clamp first: 1e39
// becomes about 3.4e38.
float ToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

}  // namespace

HRESULT TAVSimilarDescriptorComponent::GenerateDescriptor(TAV3DRep* rep,
                                                          TAVISimilarSpecifications* specs,
                                                          TAVISimilarDescriptorResult** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (rep == nullptr) return E_INVALIDARG;
  try {
    std::shared_ptr<varnex::descriptors::detail::SurfaceCache> cache =
        varnex::descriptors::detail::SurfaceCache::Of(*rep);
    if (!cache) return E_OUTOFMEMORY;
    const varnex::descriptors::detail::PreparedSurface* surface = cache->Surface();
    // Compute may dereference the cached surface unchecked because a null one ends the call here.
    if (surface == nullptr) return E_FAIL;
    std::vector<float> signature;
    const HRESULT code = Compute(*cache, specs, signature);
    // Zero and positive codes both go on to the value check.
    if (code < 0) return code;
    // The service normalises by the L1 sum: every value must be a finite, non-negative number.
    for (float v : signature) {
      if (!std::isfinite(v) || v < 0) return E_FAIL;
    }
    std::vector<float> precondition{ToFloat(surface->extents[0]), ToFloat(surface->extents[1]),
                                    ToFloat(surface->extents[2]), ToFloat(surface->area),
                                    ToFloat(surface->volume)};
    TAVSimilarDescriptorResult* made =
        TAVSimilarDescriptorResult::Create(std::move(signature), std::move(precondition));
    if (made == nullptr) return E_OUTOFMEMORY;
    *result = made;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
