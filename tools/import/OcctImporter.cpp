#include "tools/import/OcctImporter.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_PrinterOStream.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopAbs_Orientation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace {

using varnex::import::detail::MeshData;
using varnex::import::detail::ReadOutcome;
using varnex::import::detail::SolidData;

constexpr std::size_t kMaxTriangles = 100'000'000;

// Keeps the first failure message of the read in progress on the calling thread, to give the
// reason of a failed read. Open CASCADE hands a message to the printer on the thread that sent it,
// so each read collects into its own thread's sink: a message sent by another thread (a mesher
// running beside a read) never lands in this read's reason.
class FailureCollector : public Message_Printer {
 public:
  // Collects the current thread's failure messages into `first` until stop().
  void start(std::string& first) const {
    first.clear();
    sink() = &first;
  }
  void stop() const { sink() = nullptr; }

 protected:
  void send(const TCollection_AsciiString& text, const Message_Gravity gravity) const override {
    std::string* first = sink();
    if (first != nullptr && gravity >= Message_Fail && first->empty()) *first = text.ToCString();
  }

 private:
  static std::string*& sink() {
    thread_local std::string* current = nullptr;
    return current;
  }
};

// Open CASCADE's data-exchange readers share process-wide settings, and concurrent reads crash
// inside them: reading and transfer are serialised by this mutex. The shape they give belongs to
// the caller alone, so tessellation and triangle extraction run outside it, in parallel.
std::mutex& readerMutex() {
  static std::mutex mutex;
  return mutex;
}

// The messenger prints on standard output by default; its printers are replaced once (thread-safe
// static initialisation) by the collector, so that the tool's standard output stays clean data.
// Printers are never added or removed afterwards, so concurrent sends only read the list.
const FailureCollector& failureCollector() {
  static const Handle(FailureCollector) collector = [] {
    Handle(FailureCollector) c = new FailureCollector();
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    messenger->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    messenger->AddPrinter(c);
    return c;
  }();
  return *collector;
}

// Ends the collection of the current thread's messages however the read leaves.
class CollectingScope {
 public:
  explicit CollectingScope(std::string& first) : collector_(failureCollector()) {
    collector_.start(first);
  }
  ~CollectingScope() { collector_.stop(); }
  CollectingScope(const CollectingScope&) = delete;
  CollectingScope& operator=(const CollectingScope&) = delete;

 private:
  const FailureCollector& collector_;
};

std::string oneLine(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "**** ERR StepFile : Undefined Parsing: Line 4: ...    ****" -> "Undefined Parsing: Line 4: ...".
std::string reasonOf(std::string message, const std::string& path) {
  for (std::size_t at; !path.empty() && (at = message.find(path)) != std::string::npos;) {
    message.replace(at, path.size(), "file");
  }
  message = oneLine(message);
  const std::size_t first = message.find_first_not_of("* ");
  if (first == std::string::npos) return {};
  const std::size_t last = message.find_last_not_of("* ");
  message = message.substr(first, last - first + 1);
  if (const std::size_t colon = message.find(" : ");
      message.rfind("ERR ", 0) == 0 && colon != std::string::npos) {
    message.erase(0, colon + 3);
  }
  if (message.size() > 200) message = message.substr(0, 200) + "...";
  return message;
}

ReadOutcome tessellate(const TopoDS_Shape& shape, const ImportOptions& options) {
  ReadOutcome out;
  BRepMesh_IncrementalMesh mesher(shape, options.linearDeflection, Standard_False,
                                  options.angularDeflection, Standard_False);
  if (!mesher.IsDone()) {
    out.error = "the shape could not be tessellated";
    return out;
  }
  MeshData mesh;
  std::size_t faces = 0;
  std::size_t untessellated = 0;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    ++faces;
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
    if (triangulation.IsNull() || triangulation->NbTriangles() == 0) {
      ++untessellated;
      continue;
    }
    const gp_Trsf trsf = location.Transformation();
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    const bool mirrored = trsf.VectorialPart().Determinant() < 0.0;
    const bool flip = reversed != mirrored;
    const auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
    const int nodeCount = triangulation->NbNodes();
    for (int n = 1; n <= nodeCount; ++n) {
      const gp_Pnt p = triangulation->Node(n).Transformed(trsf);
      mesh.positions.insert(
          mesh.positions.end(),
          {static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z())});
    }
    const int triangleCount = triangulation->NbTriangles();
    for (int t = 1; t <= triangleCount; ++t) {
      int a = 0, b = 0, c = 0;
      triangulation->Triangle(t).Get(a, b, c);
      if (flip) std::swap(b, c);
      // Corners outside 1..nodeCount are passed on as out of range; the assembly drops them.
      auto corner = [&](int k) {
        return (k >= 1 && k <= nodeCount) ? base + static_cast<std::uint32_t>(k - 1)
                                          : std::numeric_limits<std::uint32_t>::max();
      };
      mesh.indices.insert(mesh.indices.end(), {corner(a), corner(b), corner(c)});
    }
    if (mesh.indices.size() / 3 > kMaxTriangles) {
      out.error = "too many triangles";
      return out;
    }
  }
  if (faces == 0) {
    out.error = "the file holds no surfaces";
    return out;
  }
  if (untessellated > 0) {
    out.warnings.push_back(std::to_string(untessellated) + " of " + std::to_string(faces) +
                           " faces could not be tessellated");
  }
  if (!mesh.indices.empty()) out.meshes.push_back(std::move(mesh));
  return out;
}

// The names the file's product structure gives its shape definitions, by definition. The shapes
// are held too, so that no definition's address is reused while the names are looked up.
struct ProductNames {
  std::unordered_map<const TopoDS_TShape*, std::string> byDefinition;
  std::vector<TopoDS_Shape> held;
};

// The shape the reader gives as one, for the two document readers.
TopoDS_Shape oneShape(STEPCAFControl_Reader& reader) {
  return reader.ChangeReader().OneShape();
}
TopoDS_Shape oneShape(IGESCAFControl_Reader& reader) {
  return reader.OneShape();
}

// Names of every shape definition of the document (parts, assemblies and named sub-shapes); the
// first label of a definition names it.
void collectNames(const Handle(TDocStd_Document) & document, ProductNames& names) {
  const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  TDF_LabelSequence labels;
  tool->GetShapes(labels);
  auto add = [&](const TDF_Label& label) {
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return;
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
    if (shape.IsNull()) return;
    TCollection_AsciiString text(name->Get());
    std::string utf8 = oneLine(text.ToCString());
    if (utf8.empty()) return;
    if (names.byDefinition.emplace(shape.TShape().get(), std::move(utf8)).second) {
      names.held.push_back(shape);
    }
  };
  for (Standard_Integer i = 1; i <= labels.Length(); ++i) {
    add(labels.Value(i));
    TDF_LabelSequence subShapes;
    XCAFDoc_ShapeTool::GetSubShapes(labels.Value(i), subShapes);
    for (Standard_Integer j = 1; j <= subShapes.Length(); ++j) add(subShapes.Value(j));
  }
}

// As readShapeWith, through the reader of the file's product structure, which also gives the
// names of its shape definitions.
template <typename Reader>
std::string readDocumentWith(const std::string& path, const char* format, TopoDS_Shape& shape,
                             ProductNames& names) {
  std::string firstFailure;
  const CollectingScope collecting(firstFailure);
  std::lock_guard<std::mutex> lock(readerMutex());
  Handle(TDocStd_Document) document = new TDocStd_Document("MDTV-XCAF");
  Reader reader;
  reader.SetNameMode(Standard_True);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
    std::string error = std::string("the ") + format + " file could not be parsed";
    const std::string reason = reasonOf(firstFailure, path);
    if (!reason.empty()) error += ": " + reason;
    return error;
  }
  if (!reader.Transfer(document)) return std::string("the ") + format + " file holds no shapes";
  shape = oneShape(reader);
  if (shape.IsNull()) return std::string("the ") + format + " file holds no shapes";
  collectNames(document, names);
  return {};
}

// A body reached in the shape tree: its shape with every placement above it, and the name of the
// nearest named definition holding it (itself included).
struct Body {
  TopoDS_Shape placed;
  std::string name;
};

// Walks the tree of compounds down to the bodies: solids, and shells outside solids. Faces
// outside shells (files of loose trimmed faces, as IGES files often are) go, placed, into loose;
// wires and edges are no body. The iterator composes each level's placement.
void collectBodies(const TopoDS_Shape& shape, const std::string& inherited,
                   const ProductNames& names, std::vector<Body>& out,
                   std::vector<TopoDS_Shape>& loose, std::size_t depth) {
  // Product structures are shallow; a deeper tree is a hostile file.
  if (depth > 256) return;
  const auto named = names.byDefinition.find(shape.TShape().get());
  const std::string& name = named != names.byDefinition.end() ? named->second : inherited;
  switch (shape.ShapeType()) {
    case TopAbs_SOLID:
    case TopAbs_SHELL:
      out.push_back({shape, name});
      return;
    case TopAbs_FACE:
      loose.push_back(shape);
      return;
    case TopAbs_COMPOUND:
    case TopAbs_COMPSOLID:
      for (TopoDS_Iterator it(shape); it.More(); it.Next()) {
        collectBodies(it.Value(), name, names, out, loose, depth + 1);
      }
      return;
    default:
      return;
  }
}

// The bodies of shape in the order they are met; its loose faces, when it has any, are one body
// more after them, unnamed (a surface model is a part too: without it such a file has no solid).
std::vector<Body> bodiesOf(const TopoDS_Shape& shape, const ProductNames& names) {
  std::vector<Body> bodies;
  std::vector<TopoDS_Shape> loose;
  collectBodies(shape, std::string(), names, bodies, loose, 0);
  if (!loose.empty()) {
    BRep_Builder builder;
    TopoDS_Compound faces;
    builder.MakeCompound(faces);
    for (const TopoDS_Shape& face : loose) builder.Add(faces, face);
    bodies.push_back({faces, std::string()});
  }
  return bodies;
}

std::array<double, 12> placementOf(const TopoDS_Shape& placed) {
  const gp_Trsf trsf = placed.Location().Transformation();
  std::array<double, 12> p{};
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c)
      p[static_cast<std::size_t>(3 * (r - 1) + (c - 1))] = trsf.Value(r, c);
    p[static_cast<std::size_t>(8 + r)] = trsf.Value(r, 4);
  }
  return p;
}

// The distinct bodies of shape (one per definition and orientation, in order of first
// appearance) with every placement, each tessellated in its own frame; the shape has been
// tessellated with the same options, so its faces' triangles are reused. Bodies that share a
// name are told apart by " [k]", bodies without one are "solid N".
std::vector<SolidData> solidsOf(const TopoDS_Shape& shape, const ProductNames& names,
                                const ImportOptions& options) {
  const std::vector<Body> bodies = bodiesOf(shape, names);
  std::vector<SolidData> solids;
  std::vector<TopoDS_Shape> definitions;
  std::map<std::pair<const TopoDS_TShape*, int>, std::size_t> seen;  // lookup only
  for (const Body& body : bodies) {
    const auto key =
        std::make_pair(body.placed.TShape().get(), static_cast<int>(body.placed.Orientation()));
    auto [it, added] = seen.emplace(key, solids.size());
    if (added) {
      SolidData solid;
      solid.name = body.name;
      solids.push_back(std::move(solid));
      definitions.push_back(body.placed.Located(TopLoc_Location()));
    }
    solids[it->second].placements.push_back(placementOf(body.placed));
  }
  std::map<std::string, std::size_t> sharing;
  for (const SolidData& solid : solids) {
    if (!solid.name.empty()) ++sharing[solid.name];
  }
  std::map<std::string, std::size_t> numbered;
  for (std::size_t i = 0; i < solids.size(); ++i) {
    SolidData& solid = solids[i];
    if (solid.name.empty()) {
      solid.name = "solid " + std::to_string(i + 1);
    } else if (sharing[solid.name] > 1) {
      solid.name += " [" + std::to_string(++numbered[solid.name]) + "]";
    }
    ReadOutcome own = tessellate(definitions[i], options);
    if (own.error.empty() && !own.meshes.empty()) solid.mesh = std::move(own.meshes.front());
  }
  return solids;
}

bool validOptions(const ImportOptions& o) {
  return std::isfinite(o.linearDeflection) && o.linearDeflection > 0.0 &&
         std::isfinite(o.angularDeflection) && o.angularDeflection > 0.0;
}

// Reads the file's shapes under the reader lock, with the failure messages collected: "" and the
// shape, or the error. Open CASCADE exceptions are left to the caller.
template <typename Reader>
std::string readShapeWith(const std::string& path, const char* format, TopoDS_Shape& shape) {
  std::string firstFailure;
  const CollectingScope collecting(firstFailure);
  std::lock_guard<std::mutex> lock(readerMutex());
  Reader reader;
  const IFSelect_ReturnStatus status = reader.ReadFile(path.c_str());
  if (status != IFSelect_RetDone) {
    std::string error = std::string("the ") + format + " file could not be parsed";
    const std::string reason = reasonOf(firstFailure, path);
    if (!reason.empty()) error += ": " + reason;
    return error;
  }
  if (reader.TransferRoots() == 0) return std::string("the ") + format + " file holds no shapes";
  shape = reader.OneShape();
  if (shape.IsNull()) return std::string("the ") + format + " file holds no shapes";
  return {};
}

// Runs read, turning every exception into an error text.
template <typename Read>
std::string guarded(const char* format, Read&& read) {
  try {
    return read();
  } catch (const Standard_Failure& e) {
    const std::string what = e.GetMessageString() ? e.GetMessageString() : "";
    return oneLine(std::string("Open CASCADE failed: ") + e.DynamicType()->Name() +
                   (what.empty() ? "" : ": " + what));
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return oneLine(std::string("Open CASCADE failed: ") + e.what());
  } catch (...) {
    return std::string("the ") + format + " file could not be read";
  }
}

template <typename Reader, typename DocumentReader>
ReadOutcome readWith(const std::string& path, const ImportOptions& options, const char* format) {
  ReadOutcome out;
  if (!validOptions(options)) {
    out.error = "the tessellation deflections must be finite and positive";
    return out;
  }
  std::string error = guarded(format, [&] {
    TopoDS_Shape shape;
    ProductNames names;
    // The product structure's reader only when the solids are asked for: it costs more.
    std::string failure = options.solids
                              ? readDocumentWith<DocumentReader>(path, format, shape, names)
                              : readShapeWith<Reader>(path, format, shape);
    if (failure.empty()) out = tessellate(shape, options);
    if (failure.empty() && out.error.empty() && options.solids) {
      out.solids = solidsOf(shape, names, options);
    }
    return failure;
  });
  if (!error.empty()) {
    out = {};
    out.error = std::move(error);
  }
  return out;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Open CASCADE allocates its data-exchange controllers once per process and never frees them;
// LeakSanitizer would report that at every exit of a program that read a STEP or IGES file.
// The libraries are built without frame pointers, so their stacks stop inside them.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libTKernel.so\nleak:libTKXSBase.so\n";
}
#endif

ReadOutcome OcctImporter::readStep(const std::string& path, const ImportOptions& options) {
  return readWith<STEPControl_Reader, STEPCAFControl_Reader>(path, options, "STEP");
}

ReadOutcome OcctImporter::readIges(const std::string& path, const ImportOptions& options) {
  return readWith<IGESControl_Reader, IGESCAFControl_Reader>(path, options, "IGES");
}

std::string OcctImporter::readStepShape(const std::string& path, TopoDS_Shape& shape) {
  return guarded("STEP", [&] { return readShapeWith<STEPControl_Reader>(path, "STEP", shape); });
}

std::string OcctImporter::readIgesShape(const std::string& path, TopoDS_Shape& shape) {
  return guarded("IGES", [&] { return readShapeWith<IGESControl_Reader>(path, "IGES", shape); });
}
