#include "NumpyArrays.h"

namespace py = pybind11;

namespace varnex::python {

py::array_t<float> readOnlyView(std::span<const float> values, py::handle owner) {
  py::array_t<float> array({static_cast<py::ssize_t>(values.size())}, {sizeof(float)},
                           values.data(), owner);
  // A write would change the signature behind the library's back (its entries' text would no
  // longer match its numbers).
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

}  // namespace varnex::python
