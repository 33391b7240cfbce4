#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <span>
#include <vector>

namespace varnex::python {

// The vertices and triangles of a mesh given from Python, as the arrays Part::fromMesh takes.
// float32 vertices and int32 triangles in C order are used where they lie (the library makes the
// one copy); other numeric types and layouts, nested sequences included, are converted first.
class MeshArrays {
 public:
  // vertices: N x 3 numbers; triangles: M x 3 integers. Throws ValueError when a shape is not
  // that or an index cannot be one (outside 0 to 2^31 - 1), TypeError for non-numeric input.
  MeshArrays(pybind11::handle vertices, pybind11::handle triangles);

  // Row after row; valid while this object lives.
  std::span<const float> vertices() const;
  std::span<const std::int32_t> triangles() const;

 private:
  pybind11::array_t<float, pybind11::array::c_style> vertices_;
  pybind11::array_t<std::int32_t, pybind11::array::c_style> triangles_;
  std::vector<std::int32_t> narrowed_;  // triangles of another integer type, checked
  bool useNarrowed_ = false;
};

}  // namespace varnex::python
