/*
 * Builds a few small solids with Open CASCADE and writes them as STEP files with a product
 * structure, or as IGES faces. The STEP functions open a Document, get labels from product and
 * assembly, join them with place where there is an assembly, and finish with write. A label placed
 * several times stays one definition with several instances. The IGES function uses no Document
 * and hands bare faces to its own writer.
 */
#include "StepAssemblies.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>
#include <numbers>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace step_assemblies {
namespace {

TopoDS_Shape bracket() {
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 40.0, 20.0, 5.0).Shape();
  // The cylinder runs from z = -1 to z = 6, past both faces of the plate (0 to 5), so the cut goes
  // right through and no end face coincides with a face of the plate.
  const TopoDS_Shape hole =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(12, 10, -1), gp_Dir(0, 0, 1)), 3.0, 7.0).Shape();
  BRepAlgoAPI_Cut cut(plate, hole);
  if (!cut.IsDone()) throw Standard_Failure("boolean cut failed");
  return cut.Shape();
}

TopoDS_Shape block() {
  return BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 30.0, 20.0, 10.0).Shape();
}

TopoDS_Shape pin() {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 4.0, 40.0).Shape();
}

gp_Trsf moved(double x, double y, double z) {
  gp_Trsf t;
  t.SetTranslation(gp_Vec(x, y, z));
  return t;
}

// Turned by a quarter about the axis through the origin, then moved.
gp_Trsf turned(const gp_Dir& axis, double x, double y, double z) {
  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), axis), std::numbers::pi / 2.0);
  // The right-hand factor acts first. The far end of the pin's axis, (0, 0, 40), turned about x
  // goes to (0, -40, 0), and moved by (0, 50, 0) ends at (0, 10, 0).
  return moved(x, y, z) * turn;
}

// A document under construction: named products and assemblies, written as STEP.
class Document {
 public:
  Document() : document_(new TDocStd_Document("MDTV-XCAF")) {
    tool_ = XCAFDoc_DocumentTool::ShapeTool(document_->Main());
  }

  TDF_Label product(const TopoDS_Shape& shape, const char* name) {
    // Standard_False keeps the shape as one product; with true, a compound would be split into an
    // assembly of its parts.
    const TDF_Label label = tool_->AddShape(shape, Standard_False);
    TDataStd_Name::Set(label, TCollection_ExtendedString(name));
    return label;
  }

  TDF_Label assembly(const char* name) {
    // Starts as an empty compound that place fills with components.
    const TDF_Label label = tool_->NewShape();
    TDataStd_Name::Set(label, TCollection_ExtendedString(name));
    return label;
  }

  void place(const TDF_Label& assembly, const TDF_Label& part, const gp_Trsf& placement) {
    // The component refers to the part's label and carries only a location, so the geometry is not
    // copied.
    tool_->AddComponent(assembly, part, TopLoc_Location(placement));
  }

  void write(const std::string& path) {
#if defined(__SANITIZE_ADDRESS__)
    // Open CASCADE's STEP writer loses a few bytes per direction it converts; not ours to report.
    __lsan::ScopedDisabler writerLeaks;
#endif
    // Adding components leaves the compound shapes of the assemblies out of date; they are rebuilt
    // here, before the transfer reads them.
    tool_->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    // Set after the writer is made, since making it registers the STEP parameters, and before the
    // transfer. The setting is global to the process.
    Interface_Static::SetCVal("write.step.unit", "MM");
    if (!writer.Transfer(document_, STEPControl_AsIs)) {
      throw Standard_Failure("STEP transfer failed");
    }
    if (writer.Write(path.c_str()) != IFSelect_RetDone) throw Standard_Failure("STEP write failed");
  }

 private:
  // The tool is an attribute inside this document's label tree, so the document is held for as
  // long as the tool is used.
  Handle(TDocStd_Document) document_;
  Handle(XCAFDoc_ShapeTool) tool_;
};

}  // namespace

void writePair(const std::string& path) {
  Document d;
  const TDF_Label top = d.assembly("Pair");
  d.place(top, d.product(block(), "Block"), moved(100, 0, 0));
  d.place(top, d.product(pin(), "Pin"), turned(gp_Dir(1, 0, 0), 0, 50, 0));
  d.write(path);
}

void writeRack(const std::string& path) {
  Document d;
  const TDF_Label top = d.assembly("Rack");
  // One label for all three placements, which makes them instances of a single definition.
  const TDF_Label part = d.product(bracket(), "Bracket");
  d.place(top, part, gp_Trsf());
  d.place(top, part, moved(60, 0, 0));
  d.place(top, part, turned(gp_Dir(0, 0, 1), 0, 80, 0));
  d.write(path);
}

void writeMachine(const std::string& path) {
  Document d;
  const TDF_Label top = d.assembly("Machine");
  const TDF_Label frame = d.assembly("Frame");
  const TDF_Label part = d.product(bracket(), "Bracket");
  d.place(frame, part, gp_Trsf());
  d.place(frame, part, moved(0, 0, 30));
  // Placements multiply down the tree: the bracket at (0, 0, 30) in the frame stands at (10, 0,
  // 30) in the machine.
  d.place(top, frame, moved(10, 0, 0));
  d.place(top, d.product(pin(), "Pin"), moved(0, 0, 100));
  d.write(path);
}

void writeTwins(const std::string& path) {
  Document d;
  const TDF_Label top = d.assembly("Twins");
  const TopoDS_Shape original = bracket();
  // Each copy has topology of its own; without the copies both products would refer to the same
  // underlying shape.
  d.place(top, d.product(BRepBuilderAPI_Copy(original).Shape(), "Left"), gp_Trsf());
  d.place(top, d.product(BRepBuilderAPI_Copy(original).Shape(), "Right"), moved(0, 40, 0));
  d.write(path);
}

void writeBracket(const std::string& path) {
  Document d;
  // Placed in no assembly, so the product is itself the top of the file.
  d.product(bracket(), "Bracket");
  d.write(path);
}

void writeLooseBracketIges(const std::string& path) {
  const TopoDS_Shape whole = bracket();
  BRep_Builder builder;
  TopoDS_Compound faces;
  // The compound must be made before anything can be added to it.
  builder.MakeCompound(faces);
  // Each face copied alone, so that no edge is shared and nothing reads them back as a shell.
  for (TopExp_Explorer it(whole, TopAbs_FACE); it.More(); it.Next()) {
    builder.Add(faces, BRepBuilderAPI_Copy(it.Current()).Shape());
  }
  IGESControl_Controller::Init();
  IGESControl_Writer writer("MM", 0);  // mode 0: trimmed surfaces, no B-rep solids
  // The file is written only if the faces were accepted; either failure ends in the same
  // exception.
  if (!writer.AddShape(faces) || !writer.Write(path.c_str())) {
    throw Standard_Failure("cannot write the IGES file");
  }
}

}  // namespace step_assemblies
