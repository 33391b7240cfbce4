/*
 * Exposes the library's comparison results and its two comparing functions to Python. compare()
 * gives a read-only Comparison object, while distance() gives just the number. Failures of either
 * leave as LibraryError, which bindErrors turns into varnex.Error. The pybind11/stl.h include
 * matters although nothing names it: it holds the conversions for standard types such as
 * std::optional, which becomes None when empty.
 */
#include "ComparisonBinding.h"

#include <pybind11/stl.h>

#include "LibraryError.h"
#include "ResultValue.h"

namespace py = pybind11;

namespace varnex::python {

// Any relation other than Mirror is named "direct".
std::string relationName(varnex::MirrorRelation relation) {
  return relation == varnex::MirrorRelation::Mirror ? "mirror" : "direct";
}

void bindComparison(py::module_& module) {
  using varnex::Comparison;
  // Has no py::init, so Python code cannot construct a Comparison itself.
  py::class_<Comparison>(module, "Comparison",
                         "Part A against part B, as `varnex compare` has it. Distances are L1 "
                         "over normalised values (0 to 2).")
      .def_readonly("verdict", &Comparison::verdict,
                    "\"same shape\", \"mirror image\", \"similar\" or \"different\", with a size "
                    "note (\"same shape, 3.0x larger\": B against A).")
      .def_property_readonly(
          "relation", [](const Comparison& c) { return relationName(c.relation); },
          "\"mirror\" when B is A's mirror image (A is chiral and its mirror signature is "
          "clearly nearer), else \"direct\".")
      .def_readonly("overall", &Comparison::overall, "A's signature against B's.")
      .def_readonly("mirror", &Comparison::mirror,
                    "A's mirror-image signature against B's signature; None without one.")
      .def_readonly("chirality", &Comparison::chirality,
                    "A's mirror-image signature against its own signature: about 0 for a "
                    "mirror-symmetric part; None without one.")
      .def_readonly("size_ratio", &Comparison::sizeRatio,
                    "1 for the same size, above 1 otherwise; None without size values.")
      .def_readonly("distance", &Comparison::distance,
                    "overall plus the size term: what a search ranks by; None without size "
                    "values.")
      .def_readonly("score", &Comparison::score, "100 for the same part, down to 0.")
      .def_property_readonly(
          "descriptors",
          [](const Comparison& c) {
            py::dict out;
            // Built afresh on each access, so changing the dict in Python does not touch the
            // Comparison. Entries go in the order of c.descriptors, and a name that came twice
            // would keep its last distance.
            for (const Comparison::Descriptor& d : c.descriptors)
              out[py::str(d.name)] = d.distance ? py::cast(*d.distance) : py::none();
            return out;
          },
          "Each descriptor's distance by its key; None for one the two cannot be compared by.")
      .def("__repr__", [](const Comparison& c) {
        // std::to_string writes six decimals, so an overall of 0.25 shows as 0.250000.
        return "<varnex.Comparison: " + c.verdict + ", overall " + std::to_string(c.overall) + ">";
      });

  module.def(
      "compare",
      [](const varnex::Signature& a, const varnex::Signature& b) {
        return valueOr<LibraryError>(varnex::compare(a, b));
      },
      py::arg("a"), py::arg("b"),
      R"(Part A against part B: distances, size ratio, score, mirror relation and verdict.

a, b: varnex.Signature objects (of files or meshes).
Raises varnex.Error when either has no concatenated signature or the two differ in length.)");

  module.def(
      "distance",
      [](const varnex::Signature& a, const varnex::Signature& b, bool mirror, bool shapeOnly) {
        // The braces fill the options by position. Both are bools, so swapping them would still
        // compile; keep the order. In Python kw_only makes callers name each flag, and distance(a,
        // b, True) is a TypeError.
        return valueOr<LibraryError>(varnex::distance(a, b, {mirror, shapeOnly}));
      },
      py::arg("a"), py::arg("b"), py::kw_only(), py::arg("mirror") = false,
      py::arg("shape_only") = false,
      R"(The distance a search ranks by: the L1 distance of the two signatures plus the size term.

mirror: also match A's mirror-image signature against B's (the nearer counts).
shape_only: the L1 distance alone, without the size term.
Raises varnex.Error as compare() does.)");
}

}  // namespace varnex::python
