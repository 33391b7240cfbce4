/*
 * Makes shape signatures available to Python, from a part file or from mesh arrays, and registers
 * the class that shows their numbers. Both ways convert the Python arguments with the GIL held,
 * release it, build a library Part and describe it. The numbers are not copied on the way out: the
 * arrays are read-only views into the Signature, and each one keeps the Python object that owns it
 * alive.
 */
#include "SignatureBinding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>

#include "ImportArguments.h"
#include "LibraryError.h"
#include "MeshArrays.h"
#include "NumpyArrays.h"
#include "PartImportError.h"
#include "PathArgument.h"
#include "ResultValue.h"
#include "varnex/Part.h"
#include "varnex/Signature.h"

namespace py = pybind11;

namespace varnex::python {
namespace {

using varnex::Signature;

// A view of one of the signature's own arrays, keeping the Python object alive.
template <std::span<const float> (Signature::*Get)() const>
py::array_t<float> view(py::object self) {
  // self is passed on as the array's owner, so the view stays valid after the caller drops the
  // signature. Taking self as a Python object rather than as a Signature reference is what makes
  // that possible.
  return readOnlyView((self.cast<const Signature&>().*Get)(), self);
}

// One loop serves both properties; preconditions picks the pre-filter values instead of the
// descriptor's own. A Python dict keeps insertion order, so the library's order survives. The dict
// is new on each read, while its arrays still view the signature's memory.
py::dict descriptorArrays(py::object self, bool preconditions) {
  py::dict out;
  for (const varnex::DescriptorValues& d : self.cast<const Signature&>().descriptors())
    out[py::str(d.name)] = readOnlyView(preconditions ? d.precondition : d.values, self);
  return out;
}

// For example "<varnex.Signature of 'a.stl': 12 triangles, hash key none>" for a file without a
// hash key; an empty source reads "a mesh", without quotes.
std::string describeRepr(const Signature& s) {
  const std::string what = s.source().empty() ? "a mesh" : "'" + s.source() + "'";
  return "<varnex.Signature of " + what + ": " + std::to_string(s.triangleCount()) +
         " triangles, hash key " + (s.hashKey().empty() ? "none" : s.hashKey()) + ">";
}

Signature signatureOfFile(py::handle path, const ImportArguments& arguments) {
  // The path and the options are turned into C++ values first, because pathArgument needs the GIL
  // and the import below runs without it.
  const std::string file = pathArgument(path);
  const varnex::ImportOptions options = arguments.options();
  py::gil_scoped_release release;
  // A failed import and a failed description throw different types, so that Python can tell an
  // unreadable file from a part that cannot be described. PartImportError derives from
  // LibraryError, so a handler for the base type gets both.
  varnex::Part part = valueOr<PartImportError>(varnex::importPart(file, options));
  return valueOr<LibraryError>(varnex::describe(part));
}

Signature signatureOfMesh(const py::object& vertices, const py::object& triangles,
                          const std::string& unit) {
  // Declared before release, so it is destroyed after the GIL has been taken back; its members
  // hold references to numpy arrays, which may not be dropped without the GIL. It must also
  // outlive fromMesh, which reads through its spans.
  MeshArrays mesh(vertices, triangles);
  py::gil_scoped_release release;
  // The arrays' faults (an index past the vertices, no finite triangle) are the caller's.
  varnex::Part part =
      valueOr<py::value_error>(varnex::Part::fromMesh(mesh.vertices(), mesh.triangles(), unit));
  // Past fromMesh the arrays have been accepted, so a failure here is the library's and no longer
  // a ValueError.
  return valueOr<LibraryError>(varnex::describe(part));
}

}  // namespace

void bindSignature(py::module_& module) {
  // No constructor is bound, so Python code cannot make a Signature directly; the two functions
  // below return one. The class is registered before them so that their signature text shows its
  // Python name.
  py::class_<Signature>(module, "Signature",
                        "The shape signature of one part: the library's entries in order, and "
                        "read-only numpy views (float32) of their numbers.")
      .def_property_readonly("path", &Signature::source, "The part file; \"\" for a mesh.")
      .def_property_readonly("entries", &Signature::entries,
                             "The library's (key, value) entries in order, the triangle count "
                             "first; values are text, as the library wrote them.")
      .def_property_readonly("vector", &view<&Signature::vector>,
                             "The concatenated signature of all descriptors "
                             "(shconcat_signature).")
      .def_property_readonly("mirror", &view<&Signature::mirror>,
                             "The concatenated signature of the part's mirror image "
                             "(shconcat_signature_mirror); empty when there is none.")
      .def_property_readonly("precondition", &view<&Signature::precondition>,
                             "The pre-filter values (shconcat_precond): the extents along the "
                             "principal axes, the area and the volume, in millimetres.")
      .def_property_readonly(
          "descriptors", [](py::object self) { return descriptorArrays(self, false); },
          "Each descriptor's values by its key, in order, mirror-image descriptors included.")
      .def_property_readonly(
          "preconditions", [](py::object self) { return descriptorArrays(self, true); },
          "Each descriptor's pre-filter values by the descriptor's key.")
      .def_property_readonly("hash_key", &Signature::hashKey,
                             "The shape hash key (_ShapeHashKey, hexadecimal); \"\" when there "
                             "is none.")
      .def_property_readonly("code", &Signature::code,
                             "The descriptor codes (shconcat_code), e.g. \"SDD16-SVLF16-ART15\".")
      .def_property_readonly("triangles", &Signature::triangleCount,
                             "The triangle count of the part described.")
      .def_property_readonly("warnings", &Signature::warnings,
                             "What the import and the description noted without failing.")
      .def("__repr__", &describeRepr);

  // Read only while the two functions are defined, as pybind11 stores the defaults as Python
  // objects.
  const varnex::ImportOptions defaults;
  module.def(
      "signature",
      [](const py::object& path, std::string unit, double deflection, double angular,
         unsigned timeout, unsigned long memory, std::uint64_t maxTriangles) {
        // The braces fill an ImportArguments by position, so the order here has to match its
        // fields; deflection and angular, both doubles, could be swapped without an error.
        return signatureOfFile(
            path, {std::move(unit), deflection, angular, timeout, memory, maxTriangles});
      },
      py::arg("path"), py::arg("unit") = defaults.unit, py::kw_only(),
      py::arg("deflection") = defaults.linearDeflection,
      py::arg("angular_deflection") = defaults.angularDeflection,
      py::arg("timeout") = defaults.timeoutSeconds, py::arg("memory_mib") = defaults.memoryMiB,
      py::arg("max_triangles") = defaults.maxTriangles,
      R"(The shape signature of a part file.

path: the file (str, bytes or os.PathLike): STL, OBJ, PLY, OFF, glTF, 3MF, COLLADA, STEP, IGES,
  VRML and the other formats the importers read.
unit: the length unit the file is drawn in: "mm", "inch", "0.1inch" or "m". Sizes are given in
  millimetres; the shape values do not depend on it.
deflection, angular_deflection: STEP/IGES tessellation, the largest distance between a surface
  and its triangles (model units) and the largest angle between neighbouring facets (radians).
timeout, memory_mib, max_triangles: limits of the import, which runs in a worker process.

The same values, bit for bit, as `varnex signature --json` with the same options. Other threads
run meanwhile (the GIL is released).
Raises varnex.ImportError when the file is missing or cannot be read or a limit is hit (the
message names the file), and for import options that cannot be used (an unknown unit, a
tolerance or limit that is not a positive number; the message names the option); varnex.Error
when the part cannot be described.)");

  // There are no tessellation or limit arguments here, since the triangles are given and no file
  // is imported.
  module.def("signature_of_mesh", &signatureOfMesh, py::arg("vertices"), py::arg("triangles"),
             py::arg("unit") = defaults.unit,
             R"(The shape signature of a triangle mesh.

vertices: N x 3 coordinates (x, y, z); triangles: M x 3 vertex indices (0 to N - 1), numpy arrays
  or nested sequences. float32 vertices and int32 triangles in C order are read where they are
  and copied once; other types and layouts are converted first.
unit: the unit of the coordinates, as for signature().

Triangles with a non-finite coordinate are dropped with a warning. Other threads run meanwhile
(the GIL is released).
Raises ValueError for arrays that are not N x 3, an index that names no vertex, no finite
triangle or an unknown unit; TypeError for non-numeric arrays; varnex.Error when the part cannot
be described.)");
}

}  // namespace varnex::python
