#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace varnex::python {

// Whether object is a path: a str, bytes or os.PathLike.
bool isPath(pybind11::handle object);
// The file-system path object names (str, bytes or os.PathLike), as the library takes it (UTF-8
// for str); throws TypeError for anything else.
std::string pathArgument(pybind11::handle object);
// One path, or each path of a sequence of them.
std::vector<std::string> pathsArgument(pybind11::handle object);

}  // namespace varnex::python
