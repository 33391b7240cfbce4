#include "platform/descriptors/TAVSimilarSDDLate.h"

#include <new>
#include <string>

#include "platform/descriptors/detail/ComponentParameters.h"
#include "platform/descriptors/detail/ShapeDistributions.h"
#include "platform/descriptors/detail/SurfaceCache.h"
#include "platform/descriptors/detail/ValueForms.h"

namespace detail = varnex::descriptors::detail;

TAVSimilarSDDLate* TAVSimilarSDDLate::Create() {
  return new (std::nothrow) TAVSimilarSDDLate();
}

HRESULT TAVSimilarSDDLate::Compute(detail::SurfaceCache& cache, TAVISimilarSpecifications* specs,
                                   std::vector<float>& signature) {
  std::vector<std::uint64_t> values;
  if (const HRESULT code = detail::ReadParameters(specs, detail::kSddParameters, values);
      code < 0) {
    return code;
  }
  const int resolution = static_cast<int>(values[detail::kSddResolution]);
  const int triples = static_cast<int>(values[detail::kSddTriples]);
  const int bins = static_cast<int>(values[detail::kSddBins]);
  const std::uint64_t seed = values[detail::kSddSeed];
  const int weight = static_cast<int>(values[detail::kSddWeight]);
  // Mirror or not, the values are the same: the second variant of a call reuses the first.
  const std::string key = "SDD " + std::to_string(resolution) + " " + std::to_string(triples) +
                          " " + std::to_string(bins) + " " + std::to_string(seed);
  if (const std::vector<float>* known = cache.FindValues(key)) {
    signature = *known;
    detail::WeighValues(signature, weight);
    return S_OK;
  }
  const detail::WeightedPoints& points = cache.Cells(1.0 / static_cast<double>(resolution));
  signature = detail::ShapeDistributions(points, bins, triples, seed);
  if (signature.empty()) return E_FAIL;
  // Cumulative histograms: a distribution shifted by a bin moves the L1 distance a little, one
  // shifted far moves it much (plain bins count both alike).
  detail::Cumulate(signature, bins);
  cache.StoreValues(key, signature);
  detail::WeighValues(signature, weight);
  return S_OK;
}
