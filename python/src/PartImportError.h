#pragma once

#include <string>

#include "LibraryError.h"

namespace varnex::python {

// A part file that could not be read; raised in Python as varnex.ImportError (a varnex.Error).
class PartImportError : public LibraryError {
 public:
  // message: the library's own, which names the file.
  explicit PartImportError(const std::string& message) : LibraryError(message) {}
};

}  // namespace varnex::python
