#include "tools/lightspecs/detail/LooseFaceSewing.h"

#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepLib.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <ShapeCustom.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <vector>

namespace varnex::lightspecs::detail {

TopoDS_Shape LooseFaceSewing::sew(const TopoDS_Shape& shape, double diagonal) {
  // The same notion of a body as the hole search: solids, and closed shells outside solids.
  std::vector<TopoDS_Shape> bodies;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next())
    bodies.push_back(it.Current());
  for (TopExp_Explorer it(shape, TopAbs_SHELL, TopAbs_SOLID); it.More(); it.Next()) {
    if (BRep_Tool::IsClosed(it.Current())) bodies.push_back(it.Current());
  }
  TopTools_IndexedMapOfShape inBodies;
  for (const TopoDS_Shape& body : bodies) {
    for (TopExp_Explorer it(body, TopAbs_FACE); it.More(); it.Next()) inBodies.Add(it.Current());
  }
  BRepBuilderAPI_Sewing sewing(kRelativeTolerance * diagonal);
  bool loose = false;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    if (inBodies.Contains(it.Current())) continue;
    sewing.Add(it.Current());
    loose = true;
  }
  if (!loose) return shape;
  sewing.Perform();
  // Loose faces often carry swept surfaces (a line turned about an axis) where a solid would have
  // a cylinder; the hole search knows walls by their elementary surfaces.
  const TopoDS_Shape sewn = ShapeCustom::SweptToElementary(sewing.SewedShape());

  BRep_Builder builder;
  TopoDS_Compound out;
  builder.MakeCompound(out);
  for (const TopoDS_Shape& body : bodies) builder.Add(out, body);
  TopTools_IndexedMapOfShape inShells;
  for (TopExp_Explorer it(sewn, TopAbs_SHELL); it.More(); it.Next()) {
    const TopoDS_Shell& shell = TopoDS::Shell(it.Current());
    for (TopExp_Explorer f(shell, TopAbs_FACE); f.More(); f.Next()) inShells.Add(f.Current());
    if (!BRep_Tool::IsClosed(shell)) {
      builder.Add(out, shell);
      continue;
    }
    // A closed shell becomes a solid turned so that its material is inside: the sewn faces keep
    // the orientations they had in the file, which need not agree with an outward normal.
    BRepBuilderAPI_MakeSolid make(shell);
    TopoDS_Solid solid = make.IsDone() ? make.Solid() : TopoDS_Solid();
    if (solid.IsNull() || !BRepLib::OrientClosedSolid(solid)) {
      builder.Add(out, shell);
      continue;
    }
    builder.Add(out, solid);
  }
  // Faces the sewing could not join to any other stay loose.
  for (TopExp_Explorer it(sewn, TopAbs_FACE, TopAbs_SHELL); it.More(); it.Next()) {
    if (!inShells.Contains(it.Current())) builder.Add(out, it.Current());
  }
  return out;
}

}  // namespace varnex::lightspecs::detail
