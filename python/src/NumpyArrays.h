#pragma once

#include <pybind11/numpy.h>

#include <span>

namespace varnex::python {

// A read-only float32 array over values, which owner holds: no copy, and the array keeps owner
// alive as long as it lives. owner must not change values while it lives.
pybind11::array_t<float> readOnlyView(std::span<const float> values, pybind11::handle owner);

}  // namespace varnex::python
