#pragma once

#include <cstdint>

#include "tools/import/detail/StreamedRead.h"

// Reads PLY (ASCII, binary little- and big-endian) triangle meshes a piece at a time, joining
// equal positions while it reads, so that an import needs little more memory than the mesh it
// gives. The result is the one the assimp path gives after MeshAssembly (same vertices in the
// same order, the same dropped triangles and warnings): numbers are read to the same bits. A
// file with what only assimp reads (faces of other than three corners, triangle strips, other
// elements, list coordinates) is declined, unread beyond where that shows.
class PlyReader {
 public:
  // Reads a PLY file of size bytes from source. Counts are checked against the size before
  // anything is allocated from them; never throws. Errors are one line without the file name.
  static varnex::import::detail::StreamedRead read(const varnex::import::detail::ByteSource& source,
                                                   std::uint64_t size);
};
