#pragma once

#include <pybind11/pybind11.h>

namespace varnex::python {

// Adds varnex.Error and varnex.ImportError to the module, the Python side of LibraryError and
// PartImportError.
void bindErrors(pybind11::module_& module);

}  // namespace varnex::python
