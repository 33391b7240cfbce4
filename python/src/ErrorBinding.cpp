/*
 * Maps two C++ exception types to Python ones, so that a throw inside a bound function arrives as
 * varnex.Error or varnex.ImportError. The second derives from the first, so catching varnex.Error
 * catches both.
 */
#include "ErrorBinding.h"

#include "LibraryError.h"
#include "PartImportError.h"

namespace py = pybind11;

namespace varnex::python {

void bindErrors(py::module_& module) {
  auto error = py::register_exception<LibraryError>(module, "Error", PyExc_Exception);
  error.attr("__doc__") = "A failure the library reports, with its message.";
  // Registered after its base, so that its translation is tried first.
  auto importError = py::register_exception<PartImportError>(module, "ImportError", error.ptr());
  importError.attr("__doc__") =
      "A part file that could not be read: missing, unreadable, broken, or past a limit of the "
      "import (time, memory, triangles). The message names the file. Not Python's own "
      "ImportError, which is about modules.";
}

}  // namespace varnex::python
