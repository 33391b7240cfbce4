#include "platform/descriptors/TAVSimilarARTLate.h"

#include <array>
#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "platform/descriptors/detail/AngularRadialTransform.h"
#include "platform/descriptors/detail/ComponentParameters.h"
#include "platform/descriptors/detail/SurfaceCache.h"
#include "platform/descriptors/detail/ValueForms.h"

namespace detail = varnex::descriptors::detail;

namespace {

// Below it the roots of the magnitudes grow linearly (ValueForms.h).
constexpr double kRootFloor = 3e-3;

}  // namespace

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
  const int weight = static_cast<int>(values[detail::kArtWeight]);
  // Both variants come from one pass over the points: the first of them in a call computes the
  // other as well and leaves it in the cache.
  const std::string key = "ART " + std::to_string(resolution) + " " + std::to_string(radial) + " " +
                          std::to_string(angular) + " mirror ";
  if (const std::vector<float>* known = cache.FindValues(key + (mirror ? "1" : "0"))) {
    signature = *known;
    detail::WeighValues(signature, weight);
    return S_OK;
  }
  const detail::PreparedSurface& surface = *cache.Surface();
  const detail::WeightedPoints& points = cache.Cells(1.0 / static_cast<double>(resolution));
  // The magnitudes do not follow a turn about the polar axis: a plane whose turn is uncertain
  // takes its normal as the polar axis, for the share of the values its uncertainty says.
  const double free = surface.planeNormal == 2 ? 0.0 : surface.planeShare;
  std::array<std::vector<float>, 2> both;
  if (free < 1) {
    both = detail::AngularRadialTransformPair(points, surface.maxRadius, radial, angular,
                                              surface.mirrorAxis);
  }
  if (free > 0) {
    std::array<std::vector<float>, 2> about = detail::AngularRadialTransformPair(
        points, surface.maxRadius, radial, angular, surface.mirrorAxis, surface.planeNormal);
    for (int v = 0; v < 2; ++v) {
      if (both[v].size() != about[v].size()) {
        both[v] = std::move(about[v]);
        continue;
      }
      for (std::size_t i = 0; i < both[v].size(); ++i) {
        both[v][i] = static_cast<float>((1 - free) * both[v][i] + free * about[v][i]);
      }
    }
  }
  if (both[0].empty() || both[1].empty()) return E_FAIL;
  // Most magnitudes are orders below the (0, 0, 0) one; their roots let them count. The floor
  // keeps the cube points' noise (some 1e-3 of the largest value) from being magnified: with
  // plain roots a 1-unit shift moved the values by 2.4 times the bound of the tests.
  for (std::vector<float>& v : both) detail::RootMagnitudes(v, kRootFloor);
  cache.StoreValues(key + "0", both[0]);
  cache.StoreValues(key + "1", both[1]);
  signature = std::move(both[mirror ? 1 : 0]);
  detail::WeighValues(signature, weight);
  return signature.empty() ? E_FAIL : S_OK;
}
