#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/import/detail/FormatSniffer.h"

namespace varnex::import::detail {

// Checks the counts a mesh file's header declares against the file's size, before the file goes
// to a reader that allocates from those counts: a header that promises more than the remaining
// bytes can hold is refused, and so are counts beyond what a part file needs.
class HeaderCheck {
 public:
  // Bytes of a file's start the check needs: a PLY header must end within them.
  static constexpr std::size_t kHeadBytes = std::size_t{64} << 10;
  // Largest file handed to the mesh reader.
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 30;
  // Largest count of triangles of a binary STL, and of elements (vertices, faces, ...) of a PLY
  // or OFF header.
  static constexpr std::uint64_t kMaxTriangles = 10'000'000;
  static constexpr std::uint64_t kMaxElements = 50'000'000;

  // Checks head (the file's first min(size, kHeadBytes) bytes) of a file of size bytes that goes
  // to the mesh reader, of the sniffed format and the lower-case extension (no dot). Empty when
  // nothing is wrong or the format declares no counts; otherwise the reason, one line.
  static std::string check(std::string_view head, std::uint64_t size, PartFormat format,
                           const std::string& extension);
};

}  // namespace varnex::import::detail
