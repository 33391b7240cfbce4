/*
 * Checks that HeaderCheck::check refuses mesh files whose headers declare more than the file can
 * hold or more than the limits allow. Each case gives the start of a file, its size, format and
 * extension, and the test looks for the expected reason in the answer, where an empty one means
 * accepted. Since the size is passed apart from the bytes, files of gigabytes can be tested
 * without making them.
 */
#include "tools/import/detail/HeaderCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using varnex::import::detail::HeaderCheck;
using varnex::import::detail::PartFormat;

// Properly formed, with a comment line to be skipped; together with kPlyAsciiBody it makes a file
// that must be accepted.
const std::string kPlyAsciiHeader =
    "ply\nformat ascii 1.0\ncomment made by hand\nelement vertex 4\nproperty float x\n"
    "property float y\nproperty float z\nelement face 2\n"
    "property list uchar int vertex_indices\nend_header\n";
// The four vertex lines take the first 24 bytes, which another case cuts out to add a single face
// of its own. The last line has no line break, so the final number ends with the file.
const std::string kPlyAsciiBody = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3";

// Lines end in CR LF here. A vertex takes 12 bytes, and a triangular face 13: one for the count
// and 4 for each index.
const std::string kPlyBinaryHeader =
    "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 3\r\nproperty float x\r\n"
    "property float y\r\nproperty float z\r\nelement face 1\r\n"
    "property list uchar uint vertex_indices\r\nend_header\r\n";

// The declared count and the facets present are independent: stl(3, 3) is a consistent file of 234
// bytes, while stl(12'000'000, 0) is a bare 84-byte start that needs an explicit size.
std::string stl(std::uint32_t count, std::uint64_t facets) {
  std::string s(80, ' ');
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((count >> (8 * i)) & 0xff));
  s.append(50 * facets, '\0');
  return s;
}

struct Case {
  const char* name;
  std::string head;
  // Set when the file is to seem larger than the bytes given.
  std::uint64_t size;  // 0: the size of head
  PartFormat format;
  const char* extension;
  const char* error;  // a part of the expected reason; empty: accepted
};

class HeaderCheckCases : public ::testing::TestWithParam<Case> {};

TEST_P(HeaderCheckCases, RefusesCountsTheFileCannotHold) {
  const Case& c = GetParam();
  const std::uint64_t size = c.size ? c.size : c.head.size();
  // Cuts the text to the longest start that check is meant to receive; shorter texts stay whole.
  // PlyEndlessHeader is longer than this, so its end is lost here.
  const std::string head = c.head.substr(0, HeaderCheck::kHeadBytes);
  const std::string reason = HeaderCheck::check(head, size, c.format, c.extension);
  // Acceptance needs its own comparison: searching for an empty text succeeds in any string, so a
  // wrong refusal would pass.
  if (std::string(c.error).empty()) {
    EXPECT_EQ(reason, "");
  } else {
    EXPECT_NE(reason.find(c.error), std::string::npos) << reason;
  }
}

// PLY, OFF and OBJ share this format, so the cases for them differ in content and extension.
const PartFormat kOther = PartFormat::AssimpOther;

// PlyBinaryShortByOneVertex has 36 bytes of data, all taken by the 3 declared vertices, so the
// face is what no longer fits. The two OFF files with 3 vertices have the same 9 numbers after the
// counts: enough for 3 coordinates each, but 4OFF needs 12. The STL of 12 million triangles is
// about 600 MB and is refused for its count, the one of 40 million is about 2 GB and is refused
// for its size. PLY content named obj is still checked as PLY.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderCheckCases,
    ::testing::Values(
        Case{"PlyAscii", kPlyAsciiHeader + kPlyAsciiBody, 0, kOther, "ply", ""},
        // The face list would need 2 more bytes at least than the body has.
        Case{"PlyAsciiOneFaceTooMany",
             "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
             "property float z\nelement face 5\nproperty list uchar int vertex_indices\n"
             "end_header\n" +
                 kPlyAsciiBody.substr(0, 24) + "3 0 1 2\n",
             0, kOther, "ply", "PLY header declares 5 face elements, more than the 32 bytes"},
        Case{"PlyLyingVertexCount",
             "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nend_header\n0\n",
             0, kOther, "ply", "more than the 50000000 read"},
        Case{"PlyBinaryExact", kPlyBinaryHeader + std::string(3 * 12 + 1 + 3 * 4, '\0'), 0, kOther,
             "ply", ""},
        Case{"PlyBinaryShortByOneVertex", kPlyBinaryHeader + std::string(2 * 12 + 12, '\0'), 0,
             kOther, "ply", "declares 1 face elements"},
        Case{"PlyBinaryLyingCountInHugeHeadroom", kPlyBinaryHeader, 1u << 20, kOther, "ply", ""},
        Case{"PlyWithoutEndHeader", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n",
             0, kOther, "ply", "PLY header without end_header"},
        Case{"PlyEndlessHeader", "ply\n" + std::string(HeaderCheck::kHeadBytes, 'c'),
             HeaderCheck::kHeadBytes + 4096, kOther, "ply",
             "without end_header in its first 65536 bytes"},
        Case{"PlyElementWithoutProperties",
             "ply\nformat ascii 1.0\nelement blob 99999\nend_header\n", 0, kOther, "ply",
             "without properties"},
        Case{"PlyUnknownType",
             "ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n0\n", 0, kOther,
             "ply", "unknown type 'quad'"},
        Case{"PlyContentUnderAnotherName", "ply\nformat ascii 1.0\nend_header\n", 0, kOther, "xyz",
             ""},
        Case{"PlyContentLyingUnderAnotherName",
             "ply\nformat ascii 1.0\nelement vertex 50\nproperty float x\nend_header\n0\n", 0,
             kOther, "obj", "declares 50 vertex elements"},
        Case{"Off", "OFF\n# a comment\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0, kOther, "off",
             ""},
        Case{"OffCountsOnTheKeywordLine", "OFF 3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0, kOther,
             "off", ""},
        // The 49-byte file whose counts made the reader ask for gigabytes.
        Case{"OffLyingCounts", "OFF\n3 1000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0, kOther, "off",
             "declares 3 vertices and 1000000 faces"},
        Case{"OffBeyondTheLimit", "OFF\n353535235358 1 0\n", 0, kOther, "off",
             "more than the 50000000 read"},
        Case{"FourDimensionalOffCountsFourCoordinates", "4OFF\n3 0 0\n0 0 0 1\n1 0 0 1\n0\n", 0,
             kOther, "off", "declares 3 vertices"},
        Case{"ThreeDimensionalOffOfTheSameBytes", "OFF\n3 0 0\n0 0 0 1\n1 0 0 1\n0\n", 0, kOther,
             "off", ""},
        Case{"OffWithoutCountsIsTheReadersToRefuse", "OFF\n", 0, kOther, "off", ""},
        Case{"BinaryStlMatching", stl(3, 3), 0, PartFormat::BinaryStl, "stl", ""},
        // A sparse 2 GB file with a matching count must not reach the reader.
        Case{"BinaryStlMatchingButHuge", stl(40'000'000, 0), 84 + 50ull * 40'000'000,
             PartFormat::BinaryStl, "stl", "file too large"},
        Case{"BinaryStlOverTheTriangleLimit", stl(12'000'000, 0), 84 + 50ull * 12'000'000,
             PartFormat::BinaryStl, "stl", "declares 12000000 triangles, more than the 10000000"},
        Case{"AsciiStlHasNoCounts", "solid x\nendsolid x\n", 0, PartFormat::AsciiStl, "stl", ""},
        Case{"ObjHasNoCounts", "v 0 0 0\nf 1 1 1\n", 0, kOther, "obj", ""},
        Case{"AnyMeshFileOverTheSizeLimit", "v 0 0 0\n", HeaderCheck::kMaxBytes + 1, kOther, "obj",
             "file too large for the mesh reader"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
