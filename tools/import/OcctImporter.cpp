#include "tools/import/OcctImporter.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_PrinterOStream.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TCollection_AsciiString.hxx>
#include <TopAbs_Orientation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

namespace {

using varnex::import::detail::MeshData;
using varnex::import::detail::ReadOutcome;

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

template <typename Reader>
ReadOutcome readWith(const std::string& path, const ImportOptions& options, const char* format) {
  ReadOutcome out;
  if (!validOptions(options)) {
    out.error = "the tessellation deflections must be finite and positive";
    return out;
  }
  std::string error = guarded(format, [&] {
    TopoDS_Shape shape;
    std::string failure = readShapeWith<Reader>(path, format, shape);
    if (failure.empty()) out = tessellate(shape, options);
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
  return readWith<STEPControl_Reader>(path, options, "STEP");
}

ReadOutcome OcctImporter::readIges(const std::string& path, const ImportOptions& options) {
  return readWith<IGESControl_Reader>(path, options, "IGES");
}

std::string OcctImporter::readStepShape(const std::string& path, TopoDS_Shape& shape) {
  return guarded("STEP", [&] { return readShapeWith<STEPControl_Reader>(path, "STEP", shape); });
}

std::string OcctImporter::readIgesShape(const std::string& path, TopoDS_Shape& shape) {
  return guarded("IGES", [&] { return readShapeWith<IGESControl_Reader>(path, "IGES", shape); });
}
