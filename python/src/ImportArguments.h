#pragma once

#include <cstdint>
#include <string>

#include "varnex/ImportOptions.h"

namespace varnex::python {

// The keyword arguments of a call that reads part files, as ImportOptions. Their defaults in
// Python are those of a default ImportOptions.
struct ImportArguments {
  std::string unit;
  double deflection;
  double angularDeflection;
  unsigned timeout;
  unsigned long memoryMiB;
  std::uint64_t maxTriangles;

  // The options these arguments give.
  varnex::ImportOptions options() const {
    varnex::ImportOptions o;
    o.unit = unit;
    o.linearDeflection = deflection;
    o.angularDeflection = angularDeflection;
    o.timeoutSeconds = timeout;
    o.memoryMiB = memoryMiB;
    o.maxTriangles = maxTriangles;
    return o;
  }
};

}  // namespace varnex::python
