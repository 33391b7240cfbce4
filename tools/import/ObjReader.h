#pragma once

#include <cstdint>

#include "tools/import/detail/StreamedRead.h"

// Reads Wavefront OBJ triangle meshes a line at a time, joining equal positions as the triangles
// are resolved, so that an import needs little more memory than the mesh it gives. The result
// is the one the assimp path gives after MeshAssembly (same vertices in the same order, the same
// dropped triangles and warnings): numbers are read to the same bits. A file with what only
// assimp reads (faces of other than three corners, lines, points, several objects or groups,
// materials, vertex colours or weights, continued lines) is declined, unread beyond where that
// shows.
class ObjReader {
 public:
  // Reads an OBJ file of size bytes from source. Never throws; errors are one line without the
  // file name.
  static varnex::import::detail::StreamedRead read(const varnex::import::detail::ByteSource& source,
                                                   std::uint64_t size);
};
