#pragma once

#include <string>
#include <vector>

#include "tools/import/detail/MeshData.h"

// Reads mesh formats (STL, OBJ, PLY, OFF, glTF/GLB, 3MF, COLLADA and the others assimp knows)
// with triangulation, joined identical vertices and a validated scene. Every node's mesh
// instances come out as separate meshes with the node's accumulated transformation baked into
// the positions (winding reversed under a mirroring transformation); point and line primitives
// are left out with a warning.
class AssimpImporter {
 public:
  // Reads the file at path, whose open, checked descriptor is fd (it stays the caller's); other
  // files the format refers to are read only when they are regular files inside the part's
  // folder (a refused one gives the error, or a warning when the part reads without it). Never
  // throws. Errors are one line without the file name.
  static varnex::import::detail::ReadOutcome read(const std::string& path, int fd);
  // The extensions assimp reads, lower case, without dot, sorted.
  static const std::vector<std::string>& extensions();
  // True when assimp reads files with this lower-case extension (no dot).
  static bool readsExtension(const std::string& extension);
};
