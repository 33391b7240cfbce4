#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/import/PartImporter.h"
#include "tools/import/detail/StreamedRead.h"

// Reads binary and ASCII STL a piece at a time, joining equal positions while it reads, so that
// an import needs little more memory than the mesh it gives: the result is the one the assimp
// path gives after MeshAssembly (same vertices in the same order, the same dropped triangles and
// warnings). ASCII numbers are read as assimp's own number reader reads them, to the same bits;
// each `solid` of an ASCII file is a mesh of its own.
class StlReader {
 public:
  // Fills out with up to n bytes from offset (fewer only at the end); false on a read error.
  using Source = varnex::import::detail::ByteSource;

  // Reads a binary STL of size bytes from source: its triangle count must match the size.
  // Never throws; errors are one line without the file name.
  static ImportResult readBinary(const Source& source, std::uint64_t size);
  // Reads an ASCII STL of size bytes from source. Never throws.
  static ImportResult readAscii(const Source& source, std::uint64_t size);
};
