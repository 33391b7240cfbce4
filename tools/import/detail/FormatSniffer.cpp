/*
 * Decides from a file's first bytes, its size and its extension which format applies, or why none
 * does. sniffFormat tries the text signatures first and lets them override the extension; an stl
 * extension then goes to sniffStl, which weighs the declared triangle count against the size
 * before it looks for text. The remaining extensions are either refused, because the signature
 * they call for was not found, or left to assimp. Nothing is kept between calls, and a filled
 * error string goes back beside the format.
 */
#include "tools/import/detail/FormatSniffer.h"

#include <cstring>

namespace varnex::import::detail {
namespace {

constexpr std::uint64_t kStlHeader = 84;  // 80 bytes of header and a 32-bit triangle count
constexpr std::uint64_t kStlFacet = 50;   // normal, three corners, attribute word

std::string_view skipBomAndBlanks(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  return s;
}

// Bytes from 0x80 up pass, so UTF-8 names do not make a file binary, while a NUL fails. The loop
// variable is unsigned because a signed char would make those high bytes negative and so below
// 0x20.
bool looksLikeText(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') return false;
    if (c == 0x7f) return false;
  }
  return true;
}

// An IGES file is made of 80-column records; the first is a start record: 'S' in column 73
// followed by its sequence number.
bool looksLikeIges(std::string_view head) {
  const std::size_t eol = head.find_first_of("\r\n");
  const std::string_view first = head.substr(0, eol);
  if (first.size() < 80 || !looksLikeText(first)) return false;
  if (first[72] != 'S') return false;
  // Blanks may only come before the digits: "S      1" passes, "S1      " fails at the blank after
  // the digit, and seven blanks fail for want of a digit.
  bool digit = false;
  for (std::size_t i = 73; i < 80; ++i) {
    if (first[i] >= '0' && first[i] <= '9') {
      digit = true;
    } else if (first[i] != ' ' || digit) {
      return false;
    }
  }
  return digit;
}

std::uint32_t littleEndian32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

SniffResult sniffStl(std::string_view head, std::uint64_t size) {
  if (size >= kStlHeader && head.size() >= kStlHeader) {
    const std::uint64_t count = littleEndian32(head.data() + 80);
    // Tested before the word solid, since a binary header may itself begin with it. Two triangles
    // need exactly 84 + 50 * 2 = 184 bytes; the 64-bit count keeps the product from overflowing.
    if (kStlHeader + kStlFacet * count == size) return {PartFormat::BinaryStl, {}};
  }
  const std::string_view text = skipBomAndBlanks(head);
  if (text.substr(0, 5) == "solid" && looksLikeText(head)) return {PartFormat::AsciiStl, {}};
  if (size < kStlHeader || head.size() < kStlHeader) {
    return {PartFormat::BinaryStl, "truncated binary STL (shorter than its 84-byte header)"};
  }
  const std::uint64_t count = littleEndian32(head.data() + 80);
  // Whole facets only: a file of 250 bytes has 166 after the header, which hold 3.
  const std::uint64_t held = (size - kStlHeader) / kStlFacet;
  const std::string counts = "the header declares " + std::to_string(count) +
                             " triangles, the file holds " + std::to_string(held);
  if (size < kStlHeader + kStlFacet * count) {
    return {PartFormat::BinaryStl, "truncated binary STL: " + counts};
  }
  return {PartFormat::BinaryStl,
          "binary STL triangle count does not match the file size: " + counts};
}

}  // namespace

SniffResult sniffFormat(std::string_view head, std::uint64_t fileSize, const std::string& extension,
                        bool assimpReadsExtension) {
  const std::string_view text = skipBomAndBlanks(head);
  if (text.substr(0, 12) == "ISO-10303-21") return {PartFormat::Step, {}};
  if (text.substr(0, 5) == "#VRML") return {PartFormat::Vrml, {}};
  if (looksLikeIges(head)) return {PartFormat::Iges, {}};
  if (extension == "stl") return sniffStl(head, fileSize);

  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
      static_cast<unsigned char>(head[1]) == 0x8b && extension != "gz") {
    return {PartFormat::Unknown, "gzip-compressed files are not read; decompress it first"};
  }
  if (extension == "step" || extension == "stp") {
    return {PartFormat::Unknown, "not a STEP file (no ISO-10303-21 header)"};
  }
  if (extension == "iges" || extension == "igs") {
    return {PartFormat::Unknown, "not an IGES file (no start record)"};
  }
  if (extension == "wrl" || extension == "vrml") {
    return {PartFormat::Unknown, "not a VRML 2.0 file (no #VRML V2.0 header)"};
  }
  if (assimpReadsExtension) return {PartFormat::AssimpOther, {}};
  return {PartFormat::Unknown, "unsupported file format"};
}

}  // namespace varnex::import::detail
