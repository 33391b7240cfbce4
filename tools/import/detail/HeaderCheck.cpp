#include "tools/import/detail/HeaderCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace varnex::import::detail {
namespace {

constexpr std::uint64_t kStlHeader = 84;
constexpr std::uint64_t kStlFacet = 50;

std::string number(std::uint64_t n) {
  return std::to_string(n);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// A decimal count without sign; nothing when the token is not one or overflows.
std::optional<std::uint64_t> countOf(std::string_view token) {
  if (token.empty() || token.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// The blank-separated words of a line.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Bytes of one PLY scalar in binary files; 0 for an unknown type name.
std::uint64_t plyScalarBytes(std::string_view type) {
  static constexpr std::array<std::pair<const char*, std::uint64_t>, 16> kTypes = {{
      {"char", 1},
      {"uchar", 1},
      {"int8", 1},
      {"uint8", 1},
      {"short", 2},
      {"ushort", 2},
      {"int16", 2},
      {"uint16", 2},
      {"int", 4},
      {"uint", 4},
      {"int32", 4},
      {"uint32", 4},
      {"float", 4},
      {"float32", 4},
      {"double", 8},
      {"float64", 8},
  }};
  for (const auto& [name, bytes] : kTypes) {
    if (type == name) return bytes;
  }
  return 0;
}

struct PlyElement {
  std::string name;
  std::uint64_t count = 0;
  std::uint64_t minBytes = 0;  // least bytes one instance takes in the body
  bool hasProperties = false;
};

std::string checkPly(std::string_view head, std::uint64_t size) {
  // The header is lines up to "end_header"; assimp reads the body from right after its line end.
  std::size_t at = 0;
  std::size_t bodyStart = std::string_view::npos;
  std::vector<std::string_view> lines;
  while (at < head.size()) {
    std::size_t eol = head.find('\n', at);
    if (eol == std::string_view::npos) break;
    std::string_view line = head.substr(at, eol - at);
    at = eol + 1;
    const std::vector<std::string_view> words = wordsOf(line);
    if (!words.empty() && words[0] == "end_header") {
      bodyStart = at;
      break;
    }
    lines.push_back(line);
  }
  if (bodyStart == std::string_view::npos) {
    return head.size() >= HeaderCheck::kHeadBytes ? "PLY header without end_header in its first " +
                                                        number(HeaderCheck::kHeadBytes) + " bytes"
                                                  : "PLY header without end_header";
  }

  bool binary = false;
  std::vector<PlyElement> elements;
  for (std::string_view line : lines) {
    const std::vector<std::string_view> w = wordsOf(line);
    if (w.empty()) continue;
    if (w[0] == "format" && w.size() >= 2) {
      binary = w[1] != "ascii";
    } else if (w[0] == "element") {
      const std::optional<std::uint64_t> count = w.size() >= 3 ? countOf(w[2]) : std::nullopt;
      if (!count) return "PLY element line without a count";
      elements.push_back({std::string(w[1]), *count, 0, false});
    } else if (w[0] == "property") {
      if (elements.empty()) return "PLY property before any element";
      PlyElement& e = elements.back();
      e.hasProperties = true;
      // An ASCII value takes at least one digit and one separator; a list at least its count.
      if (w.size() >= 5 && w[1] == "list") {
        const std::uint64_t countBytes = plyScalarBytes(w[2]);
        if (countBytes == 0 || plyScalarBytes(w[3]) == 0) {
          return "PLY list property of unknown type";
        }
        e.minBytes += binary ? countBytes : 2;
      } else if (w.size() >= 3) {
        const std::uint64_t bytes = plyScalarBytes(w[1]);
        if (bytes == 0) return "PLY property of unknown type '" + std::string(w[1]) + "'";
        e.minBytes += binary ? bytes : 2;
      } else {
        return "PLY property line without a type and a name";
      }
    }
  }

  // The body's last ASCII value may end the file without a separator: one byte of slack.
  const std::uint64_t body = size - bodyStart + (binary ? 0 : 1);
  std::uint64_t needed = 0;
  for (const PlyElement& e : elements) {
    if (e.count == 0) continue;
    if (e.count > HeaderCheck::kMaxElements) {
      return "PLY header declares " + number(e.count) + " " + e.name + " elements, more than the " +
             number(HeaderCheck::kMaxElements) + " read";
    }
    if (!e.hasProperties) {
      return "PLY header declares " + number(e.count) + " " + e.name +
             " elements without properties";
    }
    needed += e.count * e.minBytes;  // both factors are bounded: no overflow
    if (needed > body) {
      return "PLY header declares " + number(e.count) + " " + e.name + " elements, more than the " +
             number(size - bodyStart) + " bytes after the header can hold";
    }
  }
  return {};
}

// OFF: an optional ST, C, N, 4 and n prefix on "OFF" (nOFF gives the dimension next), then the
// vertex, face and edge counts, then the vertices and the faces.
std::string checkOff(std::string_view head, std::uint64_t size) {
  // The first few tokens, comments left out, and where each ends in head.
  std::vector<std::string_view> tokens;
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  while (at < head.size() && tokens.size() < 6) {
    const std::size_t eol = std::min(head.find('\n', at), head.size());
    std::string_view line = head.substr(at, eol - at);
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    for (std::string_view w : wordsOf(line)) {
      tokens.push_back(w);
      ends.push_back(static_cast<std::size_t>(w.data() - head.data()) + w.size());
    }
    at = eol + 1;
  }
  if (tokens.empty()) return {};
  std::string_view keyword = tokens[0];
  if (keyword.size() < 3 || keyword.substr(keyword.size() - 3) != "OFF") return {};
  std::string_view prefix = keyword.substr(0, keyword.size() - 3);
  std::size_t next = 1;
  std::uint64_t dimension = 3;
  if (prefix.find('4') != std::string_view::npos) dimension = 4;
  if (prefix.find('n') != std::string_view::npos && next < tokens.size()) {
    const std::optional<std::uint64_t> d = countOf(tokens[next++]);
    if (d && *d > 0 && *d < 64) dimension = *d;
  }
  if (next < tokens.size() && tokens[next] == "BINARY") ++next;
  if (next + 1 >= tokens.size()) return {};
  const std::optional<std::uint64_t> vertices = countOf(tokens[next]);
  const std::optional<std::uint64_t> faces = countOf(tokens[next + 1]);
  if (!vertices || !faces) return {};
  for (const auto& [count, what] : {std::pair{*vertices, "vertices"}, std::pair{*faces, "faces"}}) {
    if (count > HeaderCheck::kMaxElements) {
      return "OFF header declares " + number(count) + " " + what + ", more than the " +
             number(HeaderCheck::kMaxElements) + " read";
    }
  }
  // The body starts after the face count (one byte of slack for a last value without separator).
  const std::uint64_t after = size - std::min<std::uint64_t>(size, ends[next + 1]);
  const std::uint64_t body = after + 1;
  // A coordinate takes at least a digit and a separator, a face at least its corner count.
  const std::uint64_t needed = *vertices * dimension * 2 + *faces * 2;
  if (needed > body) {
    return "OFF header declares " + number(*vertices) + " vertices and " + number(*faces) +
           " faces, more than the " + number(after) + " bytes after it can hold";
  }
  return {};
}

std::string checkBinaryStl(std::string_view head, std::uint64_t size) {
  if (head.size() < kStlHeader) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(head.data() + 80);
  const std::uint64_t count =
      static_cast<std::uint64_t>(b[0]) | static_cast<std::uint64_t>(b[1]) << 8 |
      static_cast<std::uint64_t>(b[2]) << 16 | static_cast<std::uint64_t>(b[3]) << 24;
  if (kStlHeader + kStlFacet * count != size) {
    return "binary STL triangle count does not match the file size";
  }
  if (count > HeaderCheck::kMaxTriangles) {
    return "binary STL declares " + number(count) + " triangles, more than the " +
           number(HeaderCheck::kMaxTriangles) + " read";
  }
  return {};
}

bool startsWithLine(std::string_view head, std::string_view word) {
  return head.substr(0, word.size()) == word && head.size() > word.size() &&
         (head[word.size()] == '\n' || head[word.size()] == '\r');
}

}  // namespace

std::string HeaderCheck::check(std::string_view head, std::uint64_t size, PartFormat format,
                               const std::string& extension) {
  if (size > kMaxBytes) {
    return "file too large for the mesh reader (" + number(size) + " bytes, at most " +
           number(kMaxBytes) + ")";
  }
  if (format == PartFormat::BinaryStl) return checkBinaryStl(head, size);
  if (format == PartFormat::AsciiStl) return {};
  if (extension == "ply" || startsWithLine(head, "ply")) return checkPly(head, size);
  if (extension == "off") return checkOff(head, size);
  return {};
}

}  // namespace varnex::import::detail
