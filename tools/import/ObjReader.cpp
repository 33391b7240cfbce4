#include "tools/import/ObjReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/import/detail/FastReal.h"
#include "tools/import/detail/MeshAssembly.h"
#include "tools/import/detail/PositionJoiner.h"
#include "tools/import/detail/TextLines.h"

namespace {

using varnex::import::detail::ByteSource;
using varnex::import::detail::declined;
using varnex::import::detail::failure;
using varnex::import::detail::finiteTriangle;
using varnex::import::detail::isBlank;
using varnex::import::detail::JoinedMesh;
using varnex::import::detail::parseFastReal;
using varnex::import::detail::PositionJoiner;
using varnex::import::detail::StreamedRead;
using varnex::import::detail::TextLines;
using varnex::import::detail::wordsOf;

// A vertex or face line longer than this is no line of a triangle mesh.
constexpr std::size_t kMaxLine = 4096;
// Corners refer to at most this many vertices, as the mesh's 32-bit indices can.
constexpr std::uint64_t kMaxVertices = std::numeric_limits<std::uint32_t>::max() - 1;

// One index of a corner ("7", "-2"), resolved against the count read so far (negative counts
// back from it): the 0-based index, or -1 when it refers to nothing.
long long resolve(std::string_view word, std::uint64_t count) {
  long long v = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size()) return -2;  // no number
  if (v > 0 && static_cast<std::uint64_t>(v) <= count) return v - 1;
  if (v < 0 && static_cast<std::uint64_t>(-(v + 1)) < count) {
    return static_cast<long long>(count) + v;
  }
  return -1;
}

struct Counts {
  std::uint64_t positions = 0;
  std::uint64_t textures = 0;
  std::uint64_t normals = 0;
};

// A corner "v", "v/t", "v//n" or "v/t/n": its vertex index (0-based), or -1 when a part of it
// refers to nothing or is not a number (the file is then left to assimp).
long long cornerOf(std::string_view word, const Counts& counts) {
  std::string_view part[3];
  std::size_t n = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= word.size(); ++i) {
    if (i == word.size() || word[i] == '/') {
      if (n == 3) return -1;
      part[n++] = word.substr(start, i - start);
      start = i + 1;
    }
  }
  const long long v = resolve(part[0], counts.positions);
  if (v < 0) return -1;
  if (n >= 2 && !part[1].empty() && resolve(part[1], counts.textures) < 0) return -1;
  if (n == 3 && resolve(part[2], counts.normals) < 0) return -1;
  if (n == 2 && part[1].empty()) return -1;  // "7/" names no texture coordinate
  return v;
}

StreamedRead readChecked(const ByteSource& source, std::uint64_t size) {
  TextLines lines(source, 0, size, kMaxLine);
  Counts counts;
  std::vector<float> positions;
  // Corners as vertex indices, three per triangle; resolved into joined vertices at the end.
  std::vector<std::uint32_t> corners;
  bool named = false;  // one "o" or "g" line before the faces is one mesh all the same
  std::string_view line;
  std::string_view w[8];
  for (;;) {
    const TextLines::Status status = lines.next(line);
    if (status == TextLines::Status::End) break;
    if (status == TextLines::Status::ReadError) return failure("cannot read the file");
    if (status == TextLines::Status::TooLong) return declined();
    if (!line.empty() && line.back() == '\\') return declined();  // a continued line
    const std::size_t n = wordsOf(line, w, 7);
    if (n == 0 || w[0][0] == '#') continue;
    const std::string_view key = w[0];
    if (key == "v") {
      // x y z only: assimp makes its own things of colours and weights.
      if (n != 4) return declined();
      float p[3];
      for (int a = 0; a < 3; ++a) {
        // assimp counts a word that begins with its fraction as no number of the vertex.
        if (w[1 + a][0] == '.' || w[1 + a][0] == ',') return declined();
        if (!parseFastReal(w[1 + a], p[a])) return declined();
      }
      if (counts.positions == kMaxVertices) return failure("OBJ file with too many vertices");
      positions.insert(positions.end(), p, p + 3);
      ++counts.positions;
    } else if (key == "vt") {
      ++counts.textures;
    } else if (key == "vn") {
      ++counts.normals;
    } else if (key == "f") {
      if (n != 4) return declined();
      for (int c = 0; c < 3; ++c) {
        const long long v = cornerOf(w[1 + c], counts);
        if (v < 0) return declined();
        corners.push_back(static_cast<std::uint32_t>(v));
      }
    } else if (key == "o" || key == "g") {
      if (named || !corners.empty()) return declined();
      named = true;
    } else if (key == "s") {
      // Smoothing groups shade; they do not split the mesh.
    } else {
      return declined();  // materials, lines, points, curves, ...
    }
  }
  if (corners.empty()) return declined();  // no face: assimp says what the file is
  // Joined in order of first use, as the assembly joins assimp's meshes.
  PositionJoiner joiner(std::min<std::size_t>(positions.size() / 3, std::size_t{1} << 24));
  joiner.reserveTriangles(corners.size() / 3);
  std::size_t nonFinite = 0;
  for (std::size_t t = 0; t < corners.size(); t += 3) {
    float p[9];
    for (int c = 0; c < 3; ++c) {
      std::memcpy(p + 3 * c, &positions[3 * static_cast<std::size_t>(corners[t + c])],
                  3 * sizeof(float));
    }
    if (!finiteTriangle(p)) {
      ++nonFinite;
      continue;
    }
    joiner.add(p);
  }
  positions = {};
  corners = {};
  std::vector<JoinedMesh> meshes;
  meshes.push_back(joiner.take());
  StreamedRead r;
  r.result = varnex::import::detail::assembleJoinedMeshes(std::move(meshes), {}, nonFinite, 0);
  return r;
}

}  // namespace

StreamedRead ObjReader::read(const ByteSource& source, std::uint64_t size) {
  try {
    return readChecked(source, size);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(std::string("OBJ import failed: ") + e.what());
  }
}
