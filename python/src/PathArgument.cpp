#include "PathArgument.h"

namespace py = pybind11;

namespace varnex::python {

bool isPath(py::handle object) {
  return py::isinstance<py::str>(object) || py::isinstance<py::bytes>(object) ||
         py::hasattr(object, "__fspath__");
}

std::string pathArgument(py::handle object) {
  if (!isPath(object)) {
    throw py::type_error("expected a path (str, bytes or os.PathLike), not " +
                         std::string(py::str(py::type::handle_of(object).attr("__name__"))));
  }
  py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(object.ptr()));
  if (!path) throw py::error_already_set();
  // Bytes are the file system's own, as they are; str is given to the library as UTF-8.
  return path.cast<std::string>();
}

std::vector<std::string> pathsArgument(py::handle object) {
  if (isPath(object)) return {pathArgument(object)};
  std::vector<std::string> paths;
  for (py::handle item : py::iter(object)) paths.push_back(pathArgument(item));
  return paths;
}

}  // namespace varnex::python
