#pragma once

#include <cstddef>
#include <vector>

class TopoDS_Shape;

namespace varnex::lightspecs::detail {

// One hole found in a B-rep, in the shape's global frame (placements applied), millimetres.
struct FoundHole {
  double origin[3] = {0.0, 0.0, 0.0};     // on the axis, at the entry face
  double direction[3] = {0.0, 0.0, 0.0};  // unit, from the entry into the material
  double diameter = 0.0;
  double depth = 0.0;  // length of the cylindrical wall along the axis
  bool through = false;
};

// What the finder saw besides the holes.
struct HoleSearch {
  std::vector<FoundHole> holes;
  std::size_t bodies = 0;            // solids and closed shells looked at
  std::size_t looseFaces = 0;        // faces in no solid or closed shell: not looked at
  std::size_t partialCylinders = 0;  // concave cylinders that do not close around their axis
  std::size_t closedBothEnds = 0;    // full concave cylinders with no open end (inner voids)
};

// Finds the holes of a B-rep: full concave cylindrical walls (material outside the cylinder),
// coaxial walls of one radius joined into one hole per contiguous axis segment. An end is open when
// the space just beyond it, around the wall, is outside the body; a hole needs an open end.
class HoleFinder {
 public:
  // The holes of every solid and closed shell of shape, in the shape's order. Open CASCADE
  // exceptions pass to the caller.
  static HoleSearch find(const TopoDS_Shape& shape);
};

}  // namespace varnex::lightspecs::detail
