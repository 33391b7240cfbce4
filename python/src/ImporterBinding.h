#pragma once

#include <pybind11/pybind11.h>

namespace varnex::python {

// Adds varnex.Importer to the module: part files read with one set of import options by worker
// processes kept from one file to the next.
void bindImporter(pybind11::module_& module);

}  // namespace varnex::python
