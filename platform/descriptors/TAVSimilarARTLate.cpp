#include "platform/descriptors/TAVSimilarARTLate.h"

#include <new>

#include "platform/descriptors/detail/AngularRadialTransform.h"
#include "platform/descriptors/detail/ComponentParameters.h"
#include "platform/descriptors/detail/SurfaceCache.h"

namespace detail = varnex::descriptors::detail;

TAVSimilarARTLate* TAVSimilarARTLate::Create() {
  return new (std::nothrow) TAVSimilarARTLate();
}

HRESULT TAVSimilarARTLate::Compute(detail::SurfaceCache& cache, TAVISimilarSpecifications* specs,
                                   std::vector<float>& signature) {
  std::vector<std::uint64_t> values;
  if (const HRESULT code = detail::ReadParameters(specs, detail::kArtParameters, values);
      code < 0) {
    return code;
  }
  const int resolution = static_cast<int>(values[detail::kArtResolution]);
  const int radial = static_cast<int>(values[detail::kArtRadial]);
  const int angular = static_cast<int>(values[detail::kArtAngular]);
  const bool mirror = values[detail::kArtMirror] != 0;
  const detail::PreparedSurface& surface = *cache.Surface();
  const detail::WeightedPoints& points = cache.Cells(1.0 / static_cast<double>(resolution));
  signature = detail::AngularRadialTransform(points, surface.maxRadius, radial, angular,
                                             mirror ? surface.mirrorAxis : -1);
  return signature.empty() ? E_FAIL : S_OK;
}
