#include "platform/descriptors/TAVSimilarSDDLate.h"

#include <new>
#include <string>

#include "platform/descriptors/detail/DescriptorParameters.h"
#include "platform/descriptors/detail/ShapeDistributions.h"
#include "platform/descriptors/detail/SurfaceCache.h"

namespace detail = varnex::descriptors::detail;

TAVSimilarSDDLate* TAVSimilarSDDLate::Create() {
  return new (std::nothrow) TAVSimilarSDDLate();
}

HRESULT TAVSimilarSDDLate::Compute(detail::SurfaceCache& cache, TAVISimilarSpecifications* specs,
                                   std::vector<float>& signature) {
  long long resolution = 0, pairs = 0, bins = 0;
  std::uint64_t seed = 0;
  bool mirror = false;
  HRESULT code = detail::ReadInteger(specs, "resolution", 20, 2, 200, resolution);
  if (code >= 0) code = detail::ReadInteger(specs, "pairs", 65536, 64, 1 << 22, pairs);
  if (code >= 0) code = detail::ReadInteger(specs, "bins", 40, 1, 1024, bins);
  if (code >= 0) code = detail::ReadSeed(specs, "seed", 2016, seed);
  if (code >= 0) code = detail::ReadFlag(specs, "mirror", false, mirror);
  if (code < 0) return code;
  // Mirror or not, the values are the same: the second variant of a call reuses the first.
  const std::string key = "SDD " + std::to_string(resolution) + " " + std::to_string(pairs) + " " +
                          std::to_string(bins) + " " + std::to_string(seed);
  if (const std::vector<float>* known = cache.FindValues(key)) {
    signature = *known;
    return S_OK;
  }
  const detail::WeightedPoints& points = cache.Cells(1.0 / static_cast<double>(resolution));
  signature =
      detail::ShapeDistributions(points, static_cast<int>(bins), static_cast<int>(pairs), seed);
  if (signature.empty()) return E_FAIL;
  cache.StoreValues(key, signature);
  return S_OK;
}
