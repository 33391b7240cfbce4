#include "platform/descriptors/TAVSimilarARTLate.h"

#include <new>

#include "platform/descriptors/detail/AngularRadialTransform.h"
#include "platform/descriptors/detail/DescriptorParameters.h"
#include "platform/descriptors/detail/SurfaceCache.h"

namespace detail = varnex::descriptors::detail;

TAVSimilarARTLate* TAVSimilarARTLate::Create() {
  return new (std::nothrow) TAVSimilarARTLate();
}

HRESULT TAVSimilarARTLate::Compute(detail::SurfaceCache& cache, TAVISimilarSpecifications* specs,
                                   std::vector<float>& signature) {
  long long resolution = 0, radial = 0, angular = 0;
  bool mirror = false;
  HRESULT code = detail::ReadInteger(specs, "resolution", 20, 2, 200, resolution);
  if (code >= 0) code = detail::ReadInteger(specs, "radial", 8, 1, 32, radial);
  if (code >= 0) code = detail::ReadInteger(specs, "angular", 4, 1, 16, angular);
  if (code >= 0) code = detail::ReadFlag(specs, "mirror", false, mirror);
  if (code < 0) return code;
  const detail::PreparedSurface& surface = *cache.Surface();
  const detail::WeightedPoints& points = cache.Cells(1.0 / static_cast<double>(resolution));
  signature =
      detail::AngularRadialTransform(points, surface.maxRadius, static_cast<int>(radial),
                                     static_cast<int>(angular), mirror ? surface.mirrorAxis : -1);
  return signature.empty() ? E_FAIL : S_OK;
}
