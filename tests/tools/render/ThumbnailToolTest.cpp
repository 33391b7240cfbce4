// `varnex thumbnail` end to end: the built tool on a sample part and on broken files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"

namespace {

using varnex::testing::TempDir;

const std::string kBracket = std::string(VARNEX_SAMPLES) + "/bracket.stl";

// A file that cannot be opened gives an empty string, which pngSize then reports as {0, 0}, so a
// missing picture fails the size check. Binary mode keeps line-end bytes as they are on disk.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from the PNG header; 0 when the bytes are not a PNG file.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
  // The length test comes first because compare throws when its start lies past the end, and word
  // reads without a bounds check. 24 bytes are the 8 of the signature, 4 of chunk length, 4 of
  // "IHDR" and 4 each for width and height.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  // PNG stores numbers with the high byte first: 00 00 01 2C is 1 * 256 + 44 = 300. Each byte
  // passes through unsigned char because a plain char may be signed, and a byte from 0x80 up would
  // then spill ones into the higher bits.
  auto word = [&](std::size_t at) {
    return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
           (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
           unsigned(static_cast<unsigned char>(png[at + 3]));
  };
  return {word(16), word(20)};
}

TEST(ThumbnailTool, WritesTheSamePngEveryTime) {
  TempDir dir;
  const auto first = ToolProcess::run({"thumbnail", kBracket, "-o", "a.png"}, dir.Path());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(first.out.empty());
  const std::string a = readFile(dir.File("a.png"));
  // No --size was given, so this pins the tool's default of 128.
  EXPECT_EQ(pngSize(a), (std::pair<unsigned, unsigned>{128, 128}));

  const auto again = ToolProcess::run({"thumbnail", kBracket, "--output", "b.png"}, dir.Path());
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(readFile(dir.File("b.png")), a);

  const auto toStdout = ToolProcess::run({"thumbnail", kBracket, "-o", "-"}, dir.Path());
  ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
  // With "-" the picture itself goes to standard output, so a single extra byte there, such as a
  // progress message, breaks this equality.
  EXPECT_EQ(toStdout.out, a);

  const auto large =
      ToolProcess::run({"thumbnail", kBracket, "-o", "c.png", "--size", "300"}, dir.Path());
  ASSERT_EQ(large.exitCode, 0) << large.err;
  EXPECT_EQ(pngSize(readFile(dir.File("c.png"))), (std::pair<unsigned, unsigned>{300, 300}));
}

TEST(ThumbnailTool, UsageErrorsExitWithTwo) {
  // Missing arguments, a second input and sizes that are zero, not a number or too large. The
  // cases share one directory and one output name, so a file written by one would also fail those
  // after it.
  const std::vector<std::vector<std::string>> cases = {
      {"thumbnail"},
      {"thumbnail", kBracket},
      {"thumbnail", "-o", "x.png"},
      {"thumbnail", kBracket, kBracket, "-o", "x.png"},
      {"thumbnail", kBracket, "-o", "x.png", "--size", "0"},
      {"thumbnail", kBracket, "-o", "x.png", "--size", "big"},
      {"thumbnail", kBracket, "-o", "x.png", "--size", "5000"},
  };
  TempDir dir;
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const auto r = ToolProcess::run(args, dir.Path());
    EXPECT_EQ(r.exitCode, 2) << shown;
    EXPECT_TRUE(r.out.empty()) << shown;
    EXPECT_FALSE(r.err.empty()) << shown;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.png"))) << shown;
  }
}

TEST(ThumbnailTool, BadPartOrOutputExitsWithOneAndNamesIt) {
  TempDir dir;
  dir.Write("garbage.stl", "solid nothing here\nthis is not an STL file\n");
  // Triangles whose corners lie on a line: imported, but nothing to draw.
  const PartFiles::Triangle flat = {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}};
  dir.Write("line.stl", PartFiles::binaryStl({flat, flat}));
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // Exit code 1 means the command line was fine but the work failed, against 2 for wrong usage.
  // The first three cases must name the input, the last one the output, whose directory does not
  // exist.
  const std::vector<Case> cases = {
      {{"thumbnail", "missing.stl", "-o", "x.png"}, "missing.stl"},
      {{"thumbnail", "garbage.stl", "-o", "x.png"}, "garbage.stl"},
      {{"thumbnail", "line.stl", "-o", "x.png"}, "line.stl"},
      {{"thumbnail", kBracket, "-o", "no/such/dir/x.png"}, "no/such/dir/x.png"},
  };
  for (const Case& c : cases) {
    const auto r = ToolProcess::run(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, 1) << c.named;
    EXPECT_TRUE(r.out.empty()) << c.named;
    EXPECT_NE(r.err.find("varnex: " + c.named + ": "), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.png"))) << c.named;
  }
}

}  // namespace
