/*
 * Builds the test parts as exact solids, by cutting cylinders out of boxes or fusing them on, and
 * writes them as STEP. The small helpers make the tools and turn a failed boolean into an
 * exception, and every public function ends in the one write function. The solid plate and its
 * loose faces come from the same solid, so their holes are identical. Tools reach 1 mm beyond each
 * face they open, which keeps their end faces from coinciding with the part's.
 */
#include "StepParts.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shape.hxx>
#include <cmath>
#include <gp_Trsf.hxx>
#include <numbers>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace step_parts {
namespace {

TopoDS_Shape cut(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  BRepAlgoAPI_Cut op(a, b);
  if (!op.IsDone()) throw Standard_Failure("boolean cut failed");
  return op.Shape();
}

TopoDS_Shape fuse(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  BRepAlgoAPI_Fuse op(a, b);
  if (!op.IsDone()) throw Standard_Failure("boolean fuse failed");
  return op.Shape();
}

// The start is the centre of the base disc, and the cylinder grows from there along the axis. Open
// CASCADE wants a radius, so the diameter is halved here.
TopoDS_Shape cylinder(const gp_Pnt& start, const gp_Dir& axis, double diameter, double length) {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(start, axis), diameter / 2.0, length).Shape();
}

// A tool for a hole from the top face z = top down to depth, starting 1 above the face.
TopoDS_Shape fromTop(double x, double y, double top, double diameter, double depth) {
  // For top 30 and depth 12 the tool runs from z = 18 to z = 31.
  return cylinder(gp_Pnt(x, y, top - depth), gp_Dir(0, 0, 1), diameter, depth + 1.0);
}

void write(const TopoDS_Shape& shape, const std::string& path) {
#if defined(__SANITIZE_ADDRESS__)
  // Open CASCADE's STEP writer loses a few bytes per direction it converts; not ours to report.
  __lsan::ScopedDisabler writerLeaks;
#endif
  STEPControl_Writer writer;
  // Constructing the writer registers the STEP parameters, so the unit is set after it and before
  // the transfer that uses it.
  Interface_Static::SetCVal("write.step.unit", "MM");
  // AsIs lets the kind of shape decide how it is written, which suits both the solids and the
  // compound of loose faces.
  if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) {
    throw Standard_Failure("STEP transfer failed");
  }
  if (writer.Write(path.c_str()) != IFSelect_RetDone) throw Standard_Failure("STEP write failed");
}

TopoDS_Shape smallPlate() {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 40.0, 20.0, 5.0).Shape();
  // Runs from z = -1 to z = 6, past both faces of the 5 mm plate.
  plate = cut(plate, cylinder(gp_Pnt(10, 10, -1), gp_Dir(0, 0, 1), 4.0, 7.0));
  return cut(plate, cylinder(gp_Pnt(30, 10, -1), gp_Dir(0, 0, 1), 4.0, 7.0));
}

TopoDS_Shape plateSolid() {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100.0, 60.0, 10.0).Shape();
  plate = fuse(plate, cylinder(gp_Pnt(50, 30, 10), gp_Dir(0, 0, 1), 12.0, 4.0));
  for (double x : {20.0, 50.0, 80.0}) {
    // Top 11 and depth 12 give a tool from z = -1 to z = 12, right through the plate between 0 and
    // 10.
    for (double y : {15.0, 45.0}) plate = cut(plate, fromTop(x, y, 11.0, 6.6, 12.0));
  }
  return plate;
}

}  // namespace

void writePlate(const std::string& path) {
  write(plateSolid(), path);
}

void writeLoosePlate(const std::string& path, int dropFace) {
  const TopoDS_Shape plate = plateSolid();
  BRep_Builder builder;
  TopoDS_Compound faces;
  builder.MakeCompound(faces);
  int index = 0;
  for (TopExp_Explorer it(plate, TopAbs_FACE); it.More(); it.Next(), ++index) {
    // The index grows in the loop header, so the skipped face is counted too. The default of -1
    // matches no face and keeps them all.
    if (index == dropFace) continue;
    // Each face copied alone: its edges are its own, shared with no neighbour.
    builder.Add(faces, BRepBuilderAPI_Copy(it.Current()).Shape());
  }
  write(faces, path);
}

void writeBlock(const std::string& path) {
  TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 60.0, 50.0, 30.0).Shape();
  block = cut(block, fromTop(10, 10, 30, 5.0, 12.0));
  // The drill: an 8 deep cylinder and below it a cone down to a point.
  const double tip = 2.0 / std::tan(59.0 * std::numbers::pi / 180.0);
  TopoDS_Shape drill = fromTop(45, 10, 30, 4.0, 8.0);
  // The cone's base has the cylinder's radius and sits on its lower end at z = 22, so both form
  // one tool with its tip near z = 20.8.
  drill = fuse(
      drill,
      BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(45, 10, 22), gp_Dir(0, 0, -1)), 2.0, 0.0, tip).Shape());
  block = cut(block, drill);
  block = cut(block, fromTop(25, 35, 30, 11.0, 6.0));
  block = cut(block, cylinder(gp_Pnt(25, 35, -1), gp_Dir(0, 0, 1), 6.6, 32.0));
  // From z = -1 to z = 5, which leaves a counterbore 5 deep in the block. The 5 mm tool after it
  // goes on to z = 31.
  block = cut(block, cylinder(gp_Pnt(50, 40, -1), gp_Dir(0, 0, 1), 10.0, 6.0));
  block = cut(block, cylinder(gp_Pnt(50, 40, -1), gp_Dir(0, 0, 1), 5.0, 32.0));
  // Starts outside the side face at x = -1 and ends at x = 10, so the hole is 10 deep.
  block = cut(block, cylinder(gp_Pnt(-1, 25, 15), gp_Dir(1, 0, 0), 3.0, 11.0));
  write(block, path);
}

void writeAssembly(const std::string& path, bool coincident) {
  const TopoDS_Shape plate = smallPlate();
  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), std::numbers::pi / 2.0);
  gp_Trsf move;
  move.SetTranslation(gp_Vec(0, 0, 50));
  BRep_Builder builder;
  TopoDS_Compound assembly;
  builder.MakeCompound(assembly);
  builder.Add(assembly, plate);
  // The product applies its right factor first: turn, then move. The other way round, the shift
  // along z would itself be turned into one along -y.
  builder.Add(assembly, coincident ? plate : plate.Located(TopLoc_Location(move * turn)));
  write(assembly, path);
}

}  // namespace step_parts
