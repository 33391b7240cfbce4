#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(_varnex, module) {
  module.doc() = "Shape-similarity signatures of 3D parts, their comparison and a part index.";
  module.attr("__version__") = VARNEX_VERSION;
}
