#include <pybind11/pybind11.h>

#include "ComparisonBinding.h"
#include "ErrorBinding.h"
#include "ImporterBinding.h"
#include "IndexBinding.h"
#include "SignatureBinding.h"
#include "varnex/Version.h"

namespace py = pybind11;

PYBIND11_MODULE(_varnex, module) {
  module.doc() = R"(Shape-similarity signatures of 3D parts, their comparison and a part index.

signature(path) and signature_of_mesh(vertices, triangles) describe a part, Importer() many part
files with its workers kept; compare(a, b) and
distance(a, b) measure two; Index(path) holds many, with add, search and duplicates. Failures
raise varnex.Error, unreadable part files varnex.ImportError.)";
  module.attr("__version__") = varnex::version();
  // Classes, errors and functions take the name of the module they are made in: made under the
  // package's name, they are shown as they are reached (varnex.Signature, in signatures and
  // messages too).
  py::object ownName = module.attr("__name__");
  module.attr("__name__") = "varnex";
  varnex::python::bindErrors(module);
  varnex::python::bindSignature(module);
  varnex::python::bindImporter(module);
  varnex::python::bindComparison(module);
  varnex::python::bindIndex(module);
  module.attr("__name__") = ownName;
}
