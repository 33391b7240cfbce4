#include <pybind11/pybind11.h>

#include "ComparisonBinding.h"
#include "ErrorBinding.h"
#include "IndexBinding.h"
#include "SignatureBinding.h"
#include "varnex/Version.h"

namespace py = pybind11;

PYBIND11_MODULE(_varnex, module) {
  module.doc() = R"(Shape-similarity signatures of 3D parts, their comparison and a part index.

signature(path) and signature_of_mesh(vertices, triangles) describe a part; compare(a, b) and
distance(a, b) measure two; Index(path) holds many, with add, search and duplicates. Failures
raise varnex.Error, unreadable part files varnex.ImportError.)";
  module.attr("__version__") = varnex::version();
  varnex::python::bindErrors(module);
  varnex::python::bindSignature(module);
  varnex::python::bindComparison(module);
  varnex::python::bindIndex(module);

  // Shown as the package's own (varnex.Signature), which is how they are reached.
  for (auto item : module.attr("__dict__").cast<py::dict>()) {
    if (PyType_Check(item.second.ptr())) item.second.attr("__module__") = "varnex";
  }
}
