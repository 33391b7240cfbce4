#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/descriptors/detail/PreparedSurface.h"
#include "platform/kit/VarnexPlatformExport.h"

namespace varnex::descriptors::detail {

using Point3 = std::array<double, 3>;

// count points on the surface, uniform by area, in pose coordinates. Stratified: point i lies in
// the i-th of count equal slices of the cumulative area (in the surface's Morton order), at a
// seeded place within it. The same surface, count and seed give the same points.
VARNEX_PLATFORM_API std::vector<Point3> SampleSurface(const PreparedSurface& surface, int count,
                                                      std::uint64_t seed);

}  // namespace varnex::descriptors::detail
