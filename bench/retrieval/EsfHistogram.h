#pragma once

#include <cstdint>
#include <vector>

#include "bench/retrieval/PartMesh.h"

namespace varnex::retrieval {

// PCL's Ensemble of Shape Functions (640 values) of a point cloud sampled on a mesh's surface.
// PCL's own estimator seeds the C generator from the clock and shares it between threads; here
// each computation draws from its own generator seeded by the caller, so results repeat exactly
// and threads do not disturb each other.
class EsfHistogram {
 public:
  // The 640 values of the cloud of points surface points drawn with seed; empty when the mesh
  // has no surface or PCL gives no signature.
  static std::vector<double> compute(const PartMesh& mesh, std::uint64_t seed,
                                     std::size_t points = 20'000);
  // Chi-square distance: sum of (a - b)^2 / (a + b) over the values where a + b > 0.
  static double chiSquare(const std::vector<double>& a, const std::vector<double>& b);
};

}  // namespace varnex::retrieval
