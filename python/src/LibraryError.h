#pragma once

#include <stdexcept>
#include <string>

namespace varnex::python {

// A failure the library reported, thrown by the bindings with its message and raised in Python as
// varnex.Error.
class LibraryError : public std::runtime_error {
 public:
  // message: the library's own, as it gave it.
  explicit LibraryError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace varnex::python
