#pragma once

#include <pybind11/pybind11.h>

namespace varnex::python {

// Adds varnex.Index and the classes of its answers (AddSummary, SearchRow, DuplicateMember,
// DuplicateReport) to the module.
void bindIndex(pybind11::module_& module);

}  // namespace varnex::python
