#include "platform/descriptors/TAVSimilarSVLFLate.h"

#include <algorithm>
#include <new>

#include "platform/descriptors/detail/DepthViews.h"
#include "platform/descriptors/detail/DescriptorParameters.h"
#include "platform/descriptors/detail/SurfaceCache.h"

namespace detail = varnex::descriptors::detail;

TAVSimilarSVLFLate* TAVSimilarSVLFLate::Create() {
  return new (std::nothrow) TAVSimilarSVLFLate();
}

HRESULT TAVSimilarSVLFLate::Compute(detail::SurfaceCache& cache, TAVISimilarSpecifications* specs,
                                    std::vector<float>& signature) {
  long long resolution = 0, frequencies = 0, supersample = 0;
  bool mirror = false;
  HRESULT code = detail::ReadInteger(specs, "resolution", 32, 8, 256, resolution);
  if (code >= 0) code = detail::ReadInteger(specs, "frequencies", 4, 1, 16, frequencies);
  if (code >= 0) code = detail::ReadInteger(specs, "supersample", 1, 1, 16, supersample);
  if (code >= 0) code = detail::ReadFlag(specs, "mirror", false, mirror);
  if (code < 0) return code;
  const detail::PreparedSurface& surface = *cache.Surface();
  const detail::DepthImages& images =
      cache.Images(static_cast<int>(resolution), static_cast<int>(supersample));
  signature = mirror ? detail::ViewSpectrum(detail::MirrorDepthImages(images, surface.mirrorAxis),
                                            static_cast<int>(frequencies))
                     : detail::ViewSpectrum(images, static_cast<int>(frequencies));
  if (signature.empty()) return E_FAIL;
  // Proportions: the depth images are scaled to the largest extent, these say what it was.
  const double largest = std::max({surface.extents[0], surface.extents[1], surface.extents[2]});
  for (int k = 1; k < 3; ++k) {
    signature.push_back(largest > 0 ? static_cast<float>(surface.extents[k] / largest) : 0.0f);
  }
  return S_OK;
}
