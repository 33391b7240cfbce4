#pragma once

#include <array>
#include <vector>

#include "platform/descriptors/detail/SurfaceCells.h"

namespace varnex::descriptors::detail {

// The 3D angular radial transform of weighted surface points in pose coordinates over the ball of
// radius maxRadius: for n < radial, m < angular, l < angular (n slowest, l fastest) the magnitude
// of
//   (1 / W) sum over points of w R_n(rho) exp(-i m theta) exp(-i l phi)   (W the weights' sum),
// with rho = distance / maxRadius (clamped to 1), theta the azimuth about the third axis, phi the
// angle from it, R_0 = 1 and R_n = 2 cos(pi n rho). The (0, 0, 0) value is always 1. With the
// points of SurfaceCells this is a quadrature of the surface integral, free of sampling noise.
// mirrorAxis 0..2 takes the points reflected through the plane normal to that axis; -1 takes them
// as they are. Empty when points is empty or an order is below 1.
std::vector<float> AngularRadialTransform(const WeightedPoints& points, double maxRadius,
                                          int radial, int angular, int mirrorAxis);

// The plain values and the mirror values for mirrorAxis (0..2) in one pass over the points, the
// same bits as two calls; the second is empty for any other mirrorAxis. polarAxis (0..2) is the
// axis theta turns about and phi is measured from (the axes taken in cyclic order from the one
// after it): the magnitudes do not change when the points turn about it, nor under a half turn
// about any axis.
std::array<std::vector<float>, 2> AngularRadialTransformPair(const WeightedPoints& points,
                                                             double maxRadius, int radial,
                                                             int angular, int mirrorAxis,
                                                             int polarAxis = 2);

}  // namespace varnex::descriptors::detail
