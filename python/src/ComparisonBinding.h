#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "varnex/Comparison.h"

namespace varnex::python {

// "direct" or "mirror", as the module names a MirrorRelation.
std::string relationName(varnex::MirrorRelation relation);

// Adds varnex.Comparison, varnex.compare and varnex.distance to the module.
void bindComparison(pybind11::module_& module);

}  // namespace varnex::python
