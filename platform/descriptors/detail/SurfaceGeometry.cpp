/*
 * Triangle area from the cross product of the two edges leaving a: corners (0,0,0), (3,0,0),
 * (0,4,0) give the cross product (0,0,12) and area 6.
 */
#include "platform/descriptors/detail/SurfaceGeometry.h"

#include <cmath>

namespace varnex::descriptors::detail {

double TriangleArea(const double* a, const double* b, const double* c) {
  const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double cx = e1[1] * e2[2] - e1[2] * e2[1];
  const double cy = e1[2] * e2[0] - e1[0] * e2[2];
  const double cz = e1[0] * e2[1] - e1[1] * e2[0];
  return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

}  // namespace varnex::descriptors::detail
