/*
 * Checks how sniffFormat names a file's format from its first bytes, its size, its extension and a
 * flag. Each case in the table goes through the one parameterised test, which compares the error
 * text in full and the format only when no error is expected. Sizes are passed as plain numbers,
 * so no files are made.
 */
#include "tools/import/detail/FormatSniffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using varnex::import::detail::PartFormat;
using varnex::import::detail::sniffFormat;

// Builds the start of a binary STL: 80 header bytes padded with zeros, the count, then filler. The
// filler has a fixed length whatever the count, because the cases give the file size separately.
std::string stlHead(const std::string& header, std::uint32_t count) {
  std::string s = header;
  s.resize(80, '\0');
  // The count is stored lowest byte first: 3 becomes 03 00 00 00.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((count >> (8 * i)) & 0xff));
  s.append(200, '\x01');
  return s;
}

struct Case {
  const char* name;
  std::string head;
  // The size reported for the whole file, which need not be the length of head.
  std::uint64_t size;
  const char* extension;
  bool assimp;
  PartFormat format;
  const char* error;  // empty: none
};

class Sniff : public ::testing::TestWithParam<Case> {};

TEST_P(Sniff, TellsTheFormat) {
  const Case& c = GetParam();
  const auto r = sniffFormat(c.head, c.size, c.extension, c.assimp);
  EXPECT_EQ(r.error, c.error);
  // For a refused file the reason is what counts, so the format listed in such a case is not
  // compared.
  if (r.error.empty()) {
    EXPECT_EQ(r.format, c.format);
  }
}

// An 80-column IGES record: 72 blanks put the S in column 73, and the sequence number ends in
// column 80.
const std::string kIgesStart = std::string(72, ' ') + "S      1\n";

// A facet takes 50 bytes after the 84-byte start. So 84 + 150 bytes hold exactly 3 triangles, and
// that match makes the file binary even when its header begins with "solid". With 84 + 120 bytes
// there are 2 whole facets and 20 bytes over, which the message reports as 2. The content also
// outweighs the extension: STEP text named stl is still STEP.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sniff,
    ::testing::Values(
        Case{"StepByContent", "ISO-10303-21;\nHEADER;", 100, "stl", true, PartFormat::Step, ""},
        Case{"StepWithBomAndBlanks", "\xEF\xBB\xBF\n  ISO-10303-21;", 100, "txt", false,
             PartFormat::Step, ""},
        Case{"VrmlByContent", "#VRML V2.0 utf8\n", 100, "", false, PartFormat::Vrml, ""},
        Case{"IgesByContent", kIgesStart, 100, "dat", false, PartFormat::Iges, ""},
        Case{"IgesRecordNeedsSequenceNumber", std::string(72, ' ') + "S       \n", 100, "igs",
             false, PartFormat::Unknown, "not an IGES file (no start record)"},
        Case{"BinaryStlExactSize", stlHead("part", 3), 84 + 150, "stl", true, PartFormat::BinaryStl,
             ""},
        Case{"BinaryStlHeaderSaysSolid", stlHead("solid part", 3), 84 + 150, "stl", true,
             PartFormat::BinaryStl, ""},
        Case{"AsciiStl", "solid part\n facet normal 0 0 1\n", 500, "stl", true,
             PartFormat::AsciiStl, ""},
        Case{"AsciiStlLeadingBlanks", "  \n solid\n", 500, "stl", true, PartFormat::AsciiStl, ""},
        Case{"TruncatedStl", stlHead("part", 3), 84 + 120, "stl", true, PartFormat::BinaryStl,
             "truncated binary STL: the header declares 3 triangles, the file holds 2"},
        Case{"TruncatedSolidHeaderStl", stlHead("solid part", 3), 84 + 120, "stl", true,
             PartFormat::BinaryStl,
             "truncated binary STL: the header declares 3 triangles, the file holds 2"},
        Case{"StlCountTooSmall", stlHead("part", 1), 84 + 150, "stl", true, PartFormat::BinaryStl,
             "binary STL triangle count does not match the file size: the header declares 1 "
             "triangles, the file holds 3"},
        Case{"HugeStlCount", stlHead("part", 0xffffffffu), 84 + 150, "stl", true,
             PartFormat::BinaryStl,
             "truncated binary STL: the header declares 4294967295 triangles, the file holds 3"},
        Case{"ShortStl", "abc", 3, "stl", true, PartFormat::BinaryStl,
             "truncated binary STL (shorter than its 84-byte header)"},
        Case{"JunkStep", "\x01\x02junk", 100, "step", false, PartFormat::Unknown,
             "not a STEP file (no ISO-10303-21 header)"},
        Case{"JunkStp", "hello", 100, "stp", false, PartFormat::Unknown,
             "not a STEP file (no ISO-10303-21 header)"},
        Case{"JunkWrl", "#VRLM", 100, "wrl", false, PartFormat::Unknown,
             "not a VRML 2.0 file (no #VRML V2.0 header)"},
        Case{"Gzip", "\x1f\x8b\x08\x00", 100, "wrl", false, PartFormat::Unknown,
             "gzip-compressed files are not read; decompress it first"},
        Case{"AssimpByExtension", "o cube\nv 0 0 0\n", 100, "obj", true, PartFormat::AssimpOther,
             ""},
        Case{"UnknownExtension", "whatever", 100, "xyz", false, PartFormat::Unknown,
             "unsupported file format"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
