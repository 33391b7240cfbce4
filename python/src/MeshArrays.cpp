#include "MeshArrays.h"

#include <limits>
#include <string>

namespace py = pybind11;

namespace varnex::python {
namespace {

// obj as a numpy array, converted only when it is not one already.
py::array asArray(py::handle obj) {
  return py::reinterpret_steal<py::array>(
      py::module_::import("numpy").attr("asarray")(obj).release());
}

void requireRows(const py::array& array, const char* what) {
  if (array.ndim() != 2 || array.shape(1) != 3) {
    std::string shape;
    for (py::ssize_t d = 0; d < array.ndim(); ++d)
      shape += (d ? " x " : "") + std::to_string(array.shape(d));
    throw py::value_error(std::string(what) + " must be an N x 3 array, not " +
                          (shape.empty() ? "a scalar" : shape));
  }
}

}  // namespace

MeshArrays::MeshArrays(py::handle vertices, py::handle triangles) {
  py::array v = asArray(vertices);
  py::array t = asArray(triangles);
  requireRows(v, "vertices");
  requireRows(t, "triangles");
  const char vkind = v.dtype().kind();
  if (vkind != 'f' && vkind != 'i' && vkind != 'u')
    throw py::type_error("vertices must hold real numbers");
  const char tkind = t.dtype().kind();
  if (tkind != 'i' && tkind != 'u') throw py::type_error("triangles must hold integers");

  // No copy when the array is float32 in C order already.
  vertices_ = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(v);
  if (t.dtype().is(py::dtype::of<std::int32_t>())) {
    triangles_ = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(t);
    return;
  }
  // Another integer type: each index is checked before it is narrowed (a cast would wrap).
  auto wide = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(t);
  const bool fromUnsigned64 = tkind == 'u' && t.itemsize() == 8;
  const std::int64_t* data = wide.data();
  narrowed_.resize(static_cast<std::size_t>(wide.size()));
  for (std::size_t i = 0; i < narrowed_.size(); ++i) {
    const std::int64_t index = data[i];
    // An unsigned value past the signed range arrives negative.
    if (index < 0 || index > std::numeric_limits<std::int32_t>::max()) {
      throw py::value_error("triangle " + std::to_string(i / 3) + " has vertex index " +
                            (fromUnsigned64 ? std::to_string(static_cast<std::uint64_t>(index))
                                            : std::to_string(index)) +
                            ", which is no vertex index");
    }
    narrowed_[i] = static_cast<std::int32_t>(index);
  }
  useNarrowed_ = true;
}

std::span<const float> MeshArrays::vertices() const {
  return {vertices_.data(), static_cast<std::size_t>(vertices_.size())};
}

std::span<const std::int32_t> MeshArrays::triangles() const {
  if (useNarrowed_) return narrowed_;
  return {triangles_.data(), static_cast<std::size_t>(triangles_.size())};
}

}  // namespace varnex::python
