#pragma once

#include <pybind11/pybind11.h>

namespace varnex::python {

// Adds varnex.Signature, varnex.signature and varnex.signature_of_mesh to the module.
void bindSignature(pybind11::module_& module);

}  // namespace varnex::python
