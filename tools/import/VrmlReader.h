#pragma once

#include <cstddef>
#include <string_view>

#include "tools/import/detail/MeshData.h"

// A reader of VRML 2.0 (VRML97) text limited to what part files need: Group, Transform (with
// center, rotation, scale and scaleOrientation), Switch, LOD (first level), Anchor, Billboard,
// Collision, Shape, IndexedFaceSet (polygons fan-triangulated, ccw honoured) and Coordinate, with
// DEF/USE. Other nodes are read field by field and dropped (names they DEF stay usable), Script
// bodies, PROTO, EXTERNPROTO and ROUTE are skipped; other geometry nodes are reported in a
// warning. One mesh per Shape instance, placements applied to the positions.
class VrmlReader {
 public:
  struct Limits {
    std::size_t maxBytes = std::size_t{256} << 20;  // whole file
    int maxDepth = 128;                             // nested nodes, and nested instances
    std::size_t maxTriangles = 50'000'000;          // over all instances
    std::size_t maxVertices = 50'000'000;           // positions placed, over all instances
    std::size_t maxInstances = 1'000'000;           // nodes visited while placing (DEF/USE fan-out)
  };

  // Reads the text of a whole file. Gives meshes and warnings, or an error line such as
  // "VRML line 12: expected '{' after Transform". Never throws; bad input never crashes it.
  static varnex::import::detail::ReadOutcome read(std::string_view text);
  static varnex::import::detail::ReadOutcome read(std::string_view text, const Limits& limits);
};
