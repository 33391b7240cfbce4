#pragma once

#include <cstdint>
#include <vector>

#include "platform/descriptors/detail/SurfaceCells.h"

namespace varnex::descriptors::detail {

// Shape distributions of weighted surface points in pose coordinates (lengths in RMS radii), four
// histograms of `bins` bins each, in this order:
//   D1  distance of a point to the centroid, over [0, 3)
//   D2  distance between two points, over [0, 4)
//   A3  angle at the middle one of three points, over [0, pi]
//   D3  square root of the area of three points, over [0, 2)
// D1 sums every point with its weight. D2, A3 and D3 use triples of points drawn along a
// low-discrepancy sequence (shifted by the seed) through the points' cumulative weight, the points
// in the order SurfaceCells gives. A draw stands for a window of an eighth of a mean point share
// and is shared between the points the window covers, so the draws change by degrees, never at
// once, when the weights move. The number of triples is twice the effective number of points (1 /
// sum of the squared weights) rounded up to a power of two, at least 16384, at most `triples` (all
// of them when `triples` is below 16384). A value is shared between its two nearest bin centres
// (linear weights); values past the range go to the last bin. Each histogram sums to 1 (all zero
// when it got no value). Only distances, angles and areas enter, so the values do not depend on the
// handedness of the frame. Empty when there is no point or bins < 1.
std::vector<float> ShapeDistributions(const WeightedPoints& points, int bins, int triples,
                                      std::uint64_t seed);

}  // namespace varnex::descriptors::detail
