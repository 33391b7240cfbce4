/*
 * Builds the signature from six depth images of the prepared surface and keeps finished values in
 * its cache. Compute reads the parameters, looks up a key made from them and, on a miss, derives
 * the plain and mirror values together from the cache's images. Cached values stay unweighted: the
 * weight is applied to the caller's signature on both paths.
 */
#include "platform/descriptors/TAVSimilarSVLFLate.h"

#include <array>
#include <new>
#include <string>
#include <utility>

#include "platform/descriptors/detail/ComponentParameters.h"
#include "platform/descriptors/detail/DepthViews.h"
#include "platform/descriptors/detail/SurfaceCache.h"
#include "platform/descriptors/detail/ValueForms.h"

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
  const int rings = static_cast<int>(values[detail::kSvlfRings]);
  const int separate = static_cast<int>(values[detail::kSvlfSeparate]);
  const int supersample = static_cast<int>(values[detail::kSvlfSupersample]);
  const bool mirror = values[detail::kSvlfMirror] != 0;
  const int weight = static_cast<int>(values[detail::kSvlfWeight]);
  // Both variants come from the same images: the first of them in a call computes the other as
  // well and leaves it in the cache.
  const std::string key = "SVLF " + std::to_string(resolution) + " " + std::to_string(frequencies) +
                          " " + std::to_string(rings) + " " + std::to_string(separate) + " " +
                          std::to_string(supersample) + " mirror ";
  // The weight is left out of the key, so calls differing only in weight share an entry. With the
  // default parameters the plain key is "SVLF 32 5 4 2 1 mirror 0".
  if (const std::vector<float>* known = cache.FindValues(key + (mirror ? "1" : "0"))) {
    signature = *known;
    detail::WeighValues(signature, weight);
    return S_OK;
  }
  const detail::PreparedSurface& surface = *cache.Surface();
  const detail::DepthImages& images = cache.Images(resolution, supersample);
  // Index 0 is plain, 1 mirror. The defaults give 128 values each: 14 + 24 + 4 for each of three
  // axes, then two extent ratios.
  std::array<std::vector<float>, 2> both =
      detail::ViewValues(surface, images, supersample, frequencies, rings, separate);
  if (both[0].empty() || both[1].empty()) return E_FAIL;
  cache.StoreValues(key + "0", both[0]);
  cache.StoreValues(key + "1", both[1]);
  // The move gives up one of the two vectors, so both must be stored before it.
  signature = std::move(both[mirror ? 1 : 0]);
  detail::WeighValues(signature, weight);
  return S_OK;
}
