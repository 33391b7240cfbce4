#include "platform/descriptors/TAVSimilarSVLFLate.h"

#include <algorithm>
#include <new>

#include "platform/descriptors/detail/ComponentParameters.h"
#include "platform/descriptors/detail/DepthViews.h"
#include "platform/descriptors/detail/SurfaceCache.h"

namespace detail = varnex::descriptors::detail;

TAVSimilarSVLFLate* TAVSimilarSVLFLate::Create() {
  return new (std::nothrow) TAVSimilarSVLFLate();
}

HRESULT TAVSimilarSVLFLate::Compute(detail::SurfaceCache& cache, TAVISimilarSpecifications* specs,
                                    std::vector<float>& signature) {
  std::vector<std::uint64_t> values;
  if (const HRESULT code = detail::ReadParameters(specs, detail::kSvlfParameters, values);
      code < 0) {
    return code;
  }
  const int resolution = static_cast<int>(values[detail::kSvlfResolution]);
  const int frequencies = static_cast<int>(values[detail::kSvlfFrequencies]);
  const int supersample = static_cast<int>(values[detail::kSvlfSupersample]);
  const bool mirror = values[detail::kSvlfMirror] != 0;
  const detail::PreparedSurface& surface = *cache.Surface();
  const detail::DepthImages& images = cache.Images(resolution, supersample);
  signature = mirror ? detail::ViewSpectrum(detail::MirrorDepthImages(images, surface.mirrorAxis),
                                            frequencies)
                     : detail::ViewSpectrum(images, frequencies);
  if (signature.empty()) return E_FAIL;
  // Proportions: the depth images are scaled to the largest extent, these say what it was.
  const double largest = std::max({surface.extents[0], surface.extents[1], surface.extents[2]});
  for (int k = 1; k < 3; ++k) {
    signature.push_back(largest > 0 ? static_cast<float>(surface.extents[k] / largest) : 0.0f);
  }
  return S_OK;
}
