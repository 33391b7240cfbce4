#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "tools/import/PartImporter.h"

namespace varnex::import::detail {

// Fills out with up to n bytes from offset (fewer only at the end); false on a read error.
using ByteSource = std::function<bool(std::uint64_t offset, std::size_t n, std::string& out)>;

// What a streaming reader of our own gives: the import, or declined when the file uses what
// only assimp's reader reads as the part was always read (polygons, groups, materials, ...),
// so that the file goes to assimp and its result stays what it was.
struct StreamedRead {
  ImportResult result;
  bool declined = false;
};

// A read that failed with reason.
inline StreamedRead failure(std::string reason) {
  StreamedRead r;
  r.result.error = std::move(reason);
  return r;
}

// A read handed to assimp.
inline StreamedRead declined() {
  StreamedRead r;
  r.declined = true;
  return r;
}

}  // namespace varnex::import::detail
