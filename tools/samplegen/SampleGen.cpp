// Makes the sample parts: an L-shaped bracket with three drilled holes of different diameters,
// placed so that the part has no mirror symmetry, its mirror image, and a flange. Each is written
// as STEP and as binary STL (tessellated at the importer's default deflections); the flange also
// as IGES.
//
//   varnex-samplegen OUTPUT_DIR

#include <APIHeaderSection_MakeHeader.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Tool.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <IGESData_GlobalSection.hxx>
#include <IGESData_IGESModel.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Same values as ImportOptions' defaults, so the STL files match an import of the STEP files.
constexpr double kLinearDeflection = 0.05;
constexpr double kAngularDeflection = 0.5;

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

// A through hole of the given diameter along axis, starting below the plate it crosses.
TopoDS_Shape drill(const gp_Pnt& start, const gp_Dir& axis, double diameter, double length) {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(start, axis), diameter / 2.0, length).Shape();
}

// Base plate 60 x 40 x 5 mm on z = 0, wall 5 x 40 x 50 mm on x = 0. The holes sit off the
// plate's middle plane y = 20, so no plane maps the part onto itself.
TopoDS_Shape makeBracket() {
  TopoDS_Shape base = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 60.0, 40.0, 5.0).Shape();
  TopoDS_Shape wall = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 5.0, 40.0, 50.0).Shape();
  TopoDS_Shape part = fuse(base, wall);
  part = cut(part, drill(gp_Pnt(42, 12, -1), gp_Dir(0, 0, 1), 8.0, 7.0));
  part = cut(part, drill(gp_Pnt(24, 30, -1), gp_Dir(0, 0, 1), 5.0, 7.0));
  part = cut(part, drill(gp_Pnt(-1, 27, 36), gp_Dir(1, 0, 0), 6.0, 7.0));
  return part;
}

TopoDS_Shape mirrored(const TopoDS_Shape& shape) {
  gp_Trsf mirror;
  mirror.SetMirror(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 1, 0)));  // the plane y = 0
  BRepBuilderAPI_Transform op(shape, mirror, Standard_True);
  if (!op.IsDone()) throw Standard_Failure("mirror failed");
  return op.Shape();
}

// Disk 80 mm across and 10 mm thick with a hub 40 mm across rising 15 mm, a 20 mm bore and six
// 8 mm bolt holes on a 60 mm circle.
TopoDS_Shape makeFlange() {
  TopoDS_Shape part = BRepPrimAPI_MakeCylinder(40.0, 10.0).Shape();
  part =
      fuse(part,
           BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 10), gp_Dir(0, 0, 1)), 20.0, 15.0).Shape());
  part = cut(part, drill(gp_Pnt(0, 0, -1), gp_Dir(0, 0, 1), 20.0, 27.0));
  for (int i = 0; i < 6; ++i) {
    const double a = 2.0 * M_PI * i / 6.0;
    part = cut(part, drill(gp_Pnt(30.0 * std::cos(a), 30.0 * std::sin(a), -1), gp_Dir(0, 0, 1), 8.0,
                           12.0));
  }
  return part;
}

void writeStep(const TopoDS_Shape& shape, const std::string& name, const std::string& path) {
  STEPControl_Writer writer;
  Interface_Static::SetCVal("write.step.unit", "MM");
  if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) {
    throw Standard_Failure("STEP transfer failed");
  }
  // Fixed header values, so that running the program again gives the same bytes.
  APIHeaderSection_MakeHeader header(writer.Model());
  header.SetName(new TCollection_HAsciiString(name.c_str()));
  header.SetTimeStamp(new TCollection_HAsciiString("2026-01-01T00:00:00"));
  header.SetAuthorValue(1, new TCollection_HAsciiString("varnex samples"));
  header.SetOrganizationValue(1, new TCollection_HAsciiString("varnex"));
  header.SetOriginatingSystem(new TCollection_HAsciiString("varnex-samplegen"));
  header.SetAuthorisation(new TCollection_HAsciiString(""));
  if (writer.Write(path.c_str()) != IFSelect_RetDone) throw Standard_Failure("STEP write failed");
}

// IGES in millimetres, breps as faces (the form readers take most widely).
void writeIges(const TopoDS_Shape& shape, const std::string& path) {
  IGESControl_Controller::Init();
  IGESControl_Writer writer("MM", 0);
  if (!writer.AddShape(shape)) throw Standard_Failure("IGES transfer failed");
  writer.ComputeModel();
  // Fixed dates, so that running the program again gives the same bytes.
  IGESData_GlobalSection global = writer.Model()->GlobalSection();
  global.SetDate(new TCollection_HAsciiString("20260101.000000"));
  global.SetLastChangeDate(new TCollection_HAsciiString("20260101.000000"));
  global.SetFileName(new TCollection_HAsciiString("flange.igs"));
  global.SetAuthorName(new TCollection_HAsciiString("varnex samples"));
  global.SetSystemId(new TCollection_HAsciiString("varnex-samplegen"));
  writer.Model()->SetGlobalSection(global);
  if (!writer.Write(path.c_str())) throw Standard_Failure("IGES write failed");
}

void putU32(std::vector<char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void putFloat(std::vector<char>& out, double v) {
  putU32(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
}

// Binary STL: 80-byte header, triangle count, then per triangle normal, corners, attribute 0.
void writeStl(const TopoDS_Shape& shape, const std::string& name, const std::string& path) {
  BRepMesh_IncrementalMesh mesher(shape, kLinearDeflection, Standard_False, kAngularDeflection,
                                  Standard_False);
  if (!mesher.IsDone()) throw Standard_Failure("tessellation failed");
  std::vector<char> facets;
  std::uint32_t count = 0;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, location);
    if (tri.IsNull()) throw Standard_Failure("a face has no triangulation");
    const gp_Trsf trsf = location.Transformation();
    const bool flip =
        (face.Orientation() == TopAbs_REVERSED) != (trsf.VectorialPart().Determinant() < 0.0);
    for (int t = 1; t <= tri->NbTriangles(); ++t) {
      int a = 0, b = 0, c = 0;
      tri->Triangle(t).Get(a, b, c);
      if (flip) std::swap(b, c);
      const gp_Pnt p[3] = {tri->Node(a).Transformed(trsf), tri->Node(b).Transformed(trsf),
                           tri->Node(c).Transformed(trsf)};
      gp_Vec n = gp_Vec(p[0], p[1]).Crossed(gp_Vec(p[0], p[2]));
      if (n.Magnitude() > 0.0) n.Normalize();
      putFloat(facets, n.X());
      putFloat(facets, n.Y());
      putFloat(facets, n.Z());
      for (const gp_Pnt& q : p) {
        putFloat(facets, q.X());
        putFloat(facets, q.Y());
        putFloat(facets, q.Z());
      }
      facets.push_back(0);
      facets.push_back(0);
      ++count;
    }
  }
  std::string header = "varnex sample part: " + name;
  header.resize(80, ' ');
  std::vector<char> out(header.begin(), header.end());
  putU32(out, count);
  out.insert(out.end(), facets.begin(), facets.end());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw Standard_Failure("STL write failed");
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Open CASCADE allocates its data-exchange controllers once per process and never frees them,
// and its STEP writer loses a few bytes per direction it converts; none of it is ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libTKernel.so\nleak:libTKXSBase.so\nleak:libTKSTEP.so\n";
}
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: varnex-samplegen OUTPUT_DIR\n");
    return 2;
  }
  // Open CASCADE reports its progress on standard output; this program keeps quiet.
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  const std::filesystem::path dir(argv[1]);
  try {
    std::filesystem::create_directories(dir);
    const TopoDS_Shape bracket = makeBracket();
    const TopoDS_Shape mirror = mirrored(bracket);
    const TopoDS_Shape flange = makeFlange();
    const struct {
      const TopoDS_Shape& shape;
      const char* name;
    } parts[] = {{bracket, "bracket"}, {mirror, "bracket-mirror"}, {flange, "flange"}};
    for (const auto& part : parts) {
      writeStep(part.shape, part.name, (dir / (std::string(part.name) + ".step")).string());
      writeStl(part.shape, part.name, (dir / (std::string(part.name) + ".stl")).string());
      std::printf("wrote %s.step and %s.stl\n", part.name, part.name);
    }
    writeIges(flange, (dir / "flange.igs").string());
    std::printf("wrote flange.igs\n");
  } catch (const Standard_Failure& e) {
    std::fprintf(stderr, "varnex-samplegen: %s\n", e.GetMessageString());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varnex-samplegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
