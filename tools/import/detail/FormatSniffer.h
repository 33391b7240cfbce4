#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnex::import::detail {

enum class PartFormat { Step, Iges, Vrml, BinaryStl, AsciiStl, AssimpOther, Unknown };

struct SniffResult {
  PartFormat format = PartFormat::Unknown;
  std::string error;  // set when the content contradicts the extension or is broken
};

// Tells the format of a file from its first bytes (head, up to a few KiB), its size and its
// lower-case extension (no dot). Content wins where it can be told (STEP, IGES, VRML headers,
// binary or ASCII STL); otherwise the extension decides, and assimpReadsExtension says whether
// assimp takes it.
SniffResult sniffFormat(std::string_view head, std::uint64_t fileSize, const std::string& extension,
                        bool assimpReadsExtension);

}  // namespace varnex::import::detail
