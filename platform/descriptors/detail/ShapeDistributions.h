#pragma once

#include <cstdint>
#include <vector>

#include "platform/descriptors/detail/SurfaceSampler.h"
#include "platform/kit/VarnexPlatformExport.h"

namespace varnex::descriptors::detail {

// Shape distributions of surface points in pose coordinates (lengths in RMS radii), four
// histograms of `bins` bins each, in this order:
//   D1  distance of a point to the centroid, over [0, 3)
//   D2  distance between two points, over [0, 4)
//   A3  angle at the middle one of three points, over [0, pi]
//   D3  square root of the area of three points, over [0, 2)
// D1 uses every point; D2, A3 and D3 use `tuples` seeded draws of points. A value is shared
// between its two nearest bin centres (linear weights), which keeps the histograms smooth under
// resampling; values past the range go to the last bin. Each histogram sums to 1 (all zero when it
// got no value). Only distances, angles and areas enter, so the result is the same for the mirror
// image. Empty when points is empty or bins < 1.
VARNEX_PLATFORM_API std::vector<float> ShapeDistributions(const std::vector<Point3>& points,
                                                          int bins, int tuples, std::uint64_t seed);

}  // namespace varnex::descriptors::detail
