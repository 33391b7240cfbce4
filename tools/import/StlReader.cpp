#include "tools/import/StlReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/import/detail/FastReal.h"
#include "tools/import/detail/HeaderCheck.h"
#include "tools/import/detail/MeshAssembly.h"
#include "tools/import/detail/PositionJoiner.h"

namespace {

using varnex::import::detail::finiteTriangle;
using varnex::import::detail::HeaderCheck;
using varnex::import::detail::JoinedMesh;
using varnex::import::detail::PositionJoiner;

constexpr std::uint64_t kHeaderBytes = 84;  // 80 bytes of header and a 32-bit triangle count
constexpr std::uint64_t kFacetBytes = 50;   // normal, three corners, attribute word
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Longer words are no STL keyword or number; they are skipped unread.
constexpr std::size_t kMaxWord = 128;

static_assert(std::endian::native == std::endian::little, "binary STL floats are read in place");

ImportResult failure(std::string reason) {
  ImportResult r;
  r.error = std::move(reason);
  return r;
}

ImportResult readBinaryChecked(const StlReader::Source& source, std::uint64_t size) {
  if (size < kHeaderBytes) return failure("truncated binary STL (shorter than its 84-byte header)");
  std::string bytes;
  if (!source(0, kHeaderBytes, bytes) || bytes.size() != kHeaderBytes) {
    return failure("cannot read the file");
  }
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, sizeof count);
  // The count is trusted only once the size agrees with it; nothing is allocated before.
  if (kHeaderBytes + kFacetBytes * std::uint64_t{count} != size) {
    return failure("binary STL triangle count does not match the file size");
  }
  if (count > HeaderCheck::kMaxTriangles) {
    return failure("binary STL declares " + std::to_string(count) + " triangles, more than the " +
                   std::to_string(HeaderCheck::kMaxTriangles) + " read");
  }
  // Closed meshes have about half as many vertices as triangles.
  PositionJoiner joiner(count / 2);
  joiner.reserveTriangles(count);
  std::size_t nonFinite = 0;
  constexpr std::size_t kFacetsPerChunk = kChunkBytes / kFacetBytes;
  for (std::uint64_t first = 0; first < count; first += kFacetsPerChunk) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kFacetsPerChunk, count - first));
    if (!source(kHeaderBytes + first * kFacetBytes, n * kFacetBytes, bytes) ||
        bytes.size() != n * kFacetBytes) {
      return failure("cannot read the file");
    }
    for (std::size_t f = 0; f < n; ++f) {
      float corners[9];
      // After the facet's normal, which the mesh does not keep.
      std::memcpy(corners, bytes.data() + f * kFacetBytes + 12, sizeof corners);
      if (!finiteTriangle(corners)) {
        ++nonFinite;
        continue;
      }
      joiner.add(corners);
    }
  }
  std::vector<JoinedMesh> meshes;
  meshes.push_back(joiner.take());
  return varnex::import::detail::assembleJoinedMeshes(std::move(meshes), {}, nonFinite, 0);
}

// Words of a text read a chunk at a time; a word never spans more than kMaxWord bytes.
class WordStream {
 public:
  WordStream(const StlReader::Source& source, std::uint64_t size) : source_(source), size_(size) {}

  // The next word, or empty at the end; a word longer than kMaxWord comes as "\x01" (unread).
  // False on a read error.
  bool next(std::string& word) {
    word.clear();
    bool longWord = false;
    for (;;) {
      if (at_ == buffer_.size() && !refill()) return !failed_;
      const char c = buffer_[at_];
      if (isSpace(c)) {
        ++at_;
        if (!word.empty() || longWord) break;
        continue;
      }
      ++at_;
      if (longWord) continue;
      if (word.size() == kMaxWord) {
        longWord = true;
        word.clear();
        continue;
      }
      word.push_back(c);
    }
    // One byte no number has (assign: GCC 12 -O3 misreads a literal assignment as overlapping).
    if (longWord) word.assign(1, '\x01');
    return true;
  }

  // Skips to just after the end of the current line. False on a read error.
  bool skipLine() {
    for (;;) {
      if (at_ == buffer_.size() && !refill()) return !failed_;
      const char c = buffer_[at_++];
      if (c == '\n' || c == '\r') return true;
    }
  }

 private:
  static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
  }

  bool refill() {
    at_ = 0;
    buffer_.clear();
    if (offset_ >= size_) return false;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size_ - offset_));
    if (!source_(offset_, n, buffer_) || buffer_.empty()) {
      failed_ = true;
      buffer_.clear();
      return false;
    }
    offset_ += buffer_.size();
    return true;
  }

  const StlReader::Source& source_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
  std::string buffer_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// A coordinate, read exactly as assimp reads ASCII STL numbers, so that signatures stay those of
// the assimp path to the bit. False when the word is not wholly a number.
bool parseFloat(const std::string& word, float& out) {
  return varnex::import::detail::parseFastReal(word, out);
}

ImportResult readAsciiChecked(const StlReader::Source& source, std::uint64_t size) {
  WordStream words(source, size);
  std::vector<JoinedMesh> meshes;
  std::size_t nonFinite = 0;
  std::string word;
  const auto readError = [] { return failure("cannot read the file"); };
  if (!words.next(word)) return readError();
  if (word != "solid") return failure("ASCII STL does not begin with 'solid'");
  while (word == "solid") {
    if (!words.skipLine()) return readError();  // the solid's name
    // A guess that keeps small files small: a facet takes some 150 bytes or more.
    PositionJoiner joiner(static_cast<std::size_t>(std::min<std::uint64_t>(size / 300, 1u << 24)));
    float corners[9];
    int corner = -1;  // -1: outside a facet
    bool ended = false;
    for (;;) {
      if (!words.next(word)) return readError();
      if (word.empty()) break;  // the end of the file without 'endsolid'
      if (word == "facet") {
        if (corner >= 0) return failure("ASCII STL facet with fewer than 3 vertices");
        corner = 0;
      } else if (word == "vertex") {
        if (corner < 0) return failure("ASCII STL vertex outside a facet");
        if (corner == 3) return failure("ASCII STL facet with more than 3 vertices");
        for (int a = 0; a < 3; ++a) {
          if (!words.next(word)) return readError();
          if (!parseFloat(word, corners[3 * corner + a])) {
            return failure("ASCII STL vertex with a coordinate that is no number");
          }
        }
        ++corner;
      } else if (word == "endfacet") {
        if (corner != 3) return failure("ASCII STL facet with fewer than 3 vertices");
        if (finiteTriangle(corners)) {
          joiner.add(corners);
        } else {
          ++nonFinite;
        }
        corner = -1;
      } else if (word == "endsolid") {
        if (corner >= 0) return failure("ASCII STL facet without its end");
        if (!words.skipLine()) return readError();
        ended = true;
        break;
      }
      // Anything else ("normal" and its numbers, "outer", "loop", "endloop") says nothing the
      // mesh keeps.
    }
    if (!ended && corner >= 0) return failure("ASCII STL facet without its end");
    meshes.push_back(joiner.take());
    if (!ended) break;
    if (!words.next(word)) return readError();
  }
  // Words after the last solid are not read as geometry (as assimp leaves them).
  return varnex::import::detail::assembleJoinedMeshes(std::move(meshes), {}, nonFinite, 0);
}

template <typename Read>
ImportResult guarded(Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(std::string("STL import failed: ") + e.what());
  }
}

}  // namespace

ImportResult StlReader::readBinary(const Source& source, std::uint64_t size) {
  return guarded([&] { return readBinaryChecked(source, size); });
}

ImportResult StlReader::readAscii(const Source& source, std::uint64_t size) {
  return guarded([&] { return readAsciiChecked(source, size); });
}
