#pragma once

class TopoDS_Shape;

namespace varnex::lightspecs::detail {

// Joins the faces of a B-rep that lie in no solid or closed shell (files of loose trimmed faces,
// as IGES files often are) into shells, and the shells that close into solids, so that the hole
// search can tell inside from outside. Swept surfaces of the sewn faces that are elementary
// (a line turned about a parallel axis is a cylinder) become so.
class LooseFaceSewing {
 public:
  // The share of the part's box diagonal within which loose face edges are sewn together.
  static constexpr double kRelativeTolerance = 1e-4;

  // A compound of shape's solids and closed shells as they are, then the solids and shells sewn
  // from its loose faces with kRelativeTolerance times the diagonal of the part's box (diagonal
  // given). shape itself when it has no loose faces. Open CASCADE exceptions pass to the caller.
  static TopoDS_Shape sew(const TopoDS_Shape& shape, double diagonal);
};

}  // namespace varnex::lightspecs::detail
