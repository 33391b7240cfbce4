#pragma once

#include <cstdint>
#include <string>

namespace varnex {

// How part files are read. Imports run in worker processes, so that a file that crashes, hangs
// or exhausts memory in a reader fails alone; the limits below are theirs.
struct ImportOptions {
  // The length unit the files are drawn in: "mm", "inch", "0.1inch" or "m". Sizes are given in
  // millimetres; the shape values do not depend on it.
  std::string unit = "mm";
  // STEP/IGES tessellation: largest distance between a surface and its triangles (model units)
  // and largest angle between neighbouring facets (radians).
  double linearDeflection = 0.05;
  double angularDeflection = 0.5;
  // Limits of one file's import: seconds, address space (MiB, 0: none) and triangles.
  unsigned timeoutSeconds = 60;
  unsigned long memoryMiB = 2048;
  std::uint64_t maxTriangles = 20'000'000;
};

}  // namespace varnex
