#pragma once

#include <array>
#include <vector>

#include "platform/descriptors/detail/PreparedSurface.h"

namespace varnex::descriptors::detail {

using Point3 = std::array<double, 3>;

// Points of a surface with the share of its area each stands for (the weights sum to 1).
struct WeightedPoints {
  std::vector<Point3> points;
  std::vector<double> weights;
  double cell = 0;  // edge of the grid cubes that made them, pose units
};

// The surface integrated over a grid of cubes of edge `cell` (pose units; cube faces on the
// multiples of cell, so the grid is anchored at the centroid and turns with the pose frame): one
// point per cube that the surface crosses, at the exact centroid of the surface inside it,
// weighted by the exact area there. Each triangle is cut by the cube faces into convex polygons;
// the cut points move continuously with the corners, so a copy whose corners differ by rounding
// gives weights and points that differ by as little, and a re-tessellated copy the same ones up to
// rounding. The mirror image gives the mirrored points. Order: by the cube's distance from the
// plane through the centroid normal to each axis (first axis slowest), then by its sides; a
// reflection through any of those planes lists the same cubes in the same order but within each
// group of cubes facing each other across them. When the grid would be too large for
// memory the cells grow (cell then says by how much). Empty when the surface has no triangle or
// cell is not positive. The result depends only on the set of triangles in the surface's canonical
// order.
WeightedPoints SurfaceCells(const PreparedSurface& surface, double cell);

}  // namespace varnex::descriptors::detail
