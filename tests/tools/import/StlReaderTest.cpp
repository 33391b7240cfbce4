// Our STL reader must give what the assimp path gives (assimp, then MeshAssembly), to the bit,
// wherever assimp reads numbers exactly; and it must refuse broken files with a reason, reading
// a piece at a time.
#include "tools/import/StlReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "ImportTestSupport.h"
#include "tools/import/AssimpImporter.h"
#include "tools/import/PartImporter.h"
#include "tools/import/detail/MeshAssembly.h"

namespace {

using import_test::TempDirTest;

// Every vertex bit pattern, every index, every mesh, the warnings and the error.
std::string describe(const ImportResult& r) {
  std::string out = "error=" + r.error + ";";
  for (const std::string& w : r.warnings) out += "warning=" + w + ";";
  std::vector<const TAVRep*> stack;
  if (r.rep) stack.push_back(r.rep.get());
  while (!stack.empty()) {
    const TAVRep* rep = stack.back();
    stack.pop_back();
    if (rep->GetType() == TAVRepType::Bag) {
      const auto* bag = static_cast<const TAV3DBagRep*>(rep);
      out += "bag;";
      for (int i = bag->GetChildCount(); i-- > 0;) stack.push_back(bag->GetChild(i));
      continue;
    }
    const auto* mesh = static_cast<const TAV3DMeshRep*>(rep);
    out += "mesh[";
    for (float v : mesh->GetPositions())
      out += std::to_string(std::bit_cast<std::uint32_t>(v)) + ",";
    out += "|";
    for (std::uint32_t i : mesh->GetIndices()) out += std::to_string(i) + ",";
    out += "]";
  }
  return out;
}

ImportResult viaAssimp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ImportResult r = varnex::import::detail::assembleMeshes(AssimpImporter::read(path, fd));
  ::close(fd);
  return r;
}

StlReader::Source sourceOf(const std::string& bytes) {
  return [&bytes](std::uint64_t offset, std::size_t n, std::string& out) {
    out = offset >= bytes.size() ? std::string() : bytes.substr(offset, n);
    return true;
  };
}

// An ASCII STL of the triangles, one solid per group, numbers in the printf format.
std::string asciiStl(const std::vector<std::vector<std::array<float, 9>>>& solids,
                     const char* format = "%g") {
  std::string out;
  char number[64];
  for (std::size_t s = 0; s < solids.size(); ++s) {
    out += "solid part" + std::to_string(s) + "\n";
    for (const auto& t : solids[s]) {
      out += "  facet normal 0 0 1\n    outer loop\n";
      for (int c = 0; c < 3; ++c) {
        out += "      vertex";
        for (int k = 0; k < 3; ++k) {
          std::snprintf(number, sizeof number, format, static_cast<double>(t[3 * c + k]));
          out += std::string(" ") + number;
        }
        out += "\n";
      }
      out += "    endloop\n  endfacet\n";
    }
    out += "endsolid part" + std::to_string(s) + "\n";
  }
  return out;
}

// A height field of n x n cells: shared corners, as meshes from CAD exports have.
std::vector<std::array<float, 9>> grid(int n, float step = 0.25f) {
  std::vector<std::array<float, 9>> out;
  auto h = [](int i, int j) { return static_cast<float>((i * 7 + j * 3) % 11) * 0.5f; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const float x0 = i * step, x1 = (i + 1) * step, y0 = j * step, y1 = (j + 1) * step;
      out.push_back({x0, y0, h(i, j), x1, y0, h(i + 1, j), x1, y1, h(i + 1, j + 1)});
      out.push_back({x0, y0, h(i, j), x1, y1, h(i + 1, j + 1), x0, y1, h(i, j + 1)});
    }
  }
  return out;
}

// Where two descriptions part, with a little context (they run to megabytes).
std::string firstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at < 60 ? 0 : at - 60;
  return "ours: ..." + a.substr(from, 120) + "\nassimp: ..." + b.substr(from, 120);
}

class StlReaderTest : public TempDirTest {
 protected:
  void expectSameAsAssimp(const std::string& name, const std::string& bytes, bool binary) {
    SCOPED_TRACE(name);
    const std::string path = write(name, bytes);
    const ImportResult ours = binary ? StlReader::readBinary(sourceOf(bytes), bytes.size())
                                     : StlReader::readAscii(sourceOf(bytes), bytes.size());
    const std::string mine = describe(ours);
    const std::string theirs = describe(viaAssimp(path));
    EXPECT_TRUE(mine == theirs) << firstDifference(mine, theirs);
    // The importer takes our reader for STL.
    EXPECT_EQ(describe(PartImporter::importFile(path)), describe(ours));
  }
};

TEST_F(StlReaderTest, TheSamplesReadAsThroughAssimp) {
  for (const char* name : {"bracket.stl", "bracket-mirror.stl", "flange.stl"}) {
    const std::string path = std::string(VARNEX_SAMPLES_DIR) + "/" + name;
    SCOPED_TRACE(name);
    ImportResult ours = PartImporter::importFile(path);
    ASSERT_TRUE(ours.ok()) << ours.error;
    EXPECT_EQ(describe(ours), describe(viaAssimp(path)));
  }
}

TEST_F(StlReaderTest, BinaryFilesReadAsThroughAssimp) {
  auto tris = grid(40);  // 3200 triangles: several chunks of the joiner's table growth
  auto special = grid(3);
  special[0][2] = -0.0f;  // joins the +0 corner of the same place
  special[1][0] = std::numeric_limits<float>::quiet_NaN();
  special[2][4] = std::numeric_limits<float>::infinity();
  special[3] = {1, 1, 1, 1, 1, 1, 1, 1, 1};  // degenerate: kept, as assimp keeps it
  special[4][8] = std::numeric_limits<float>::denorm_min();
  auto allNan = grid(1);
  for (auto& t : allNan) t[0] = std::nanf("");
  // More facets than one read of the reader holds (a megabyte: 20971 facets).
  auto big = grid(110);
  expectSameAsAssimp("grid.stl", import_test::binaryStl(tris), true);
  expectSameAsAssimp("special.stl", import_test::binaryStl(special), true);
  expectSameAsAssimp("all-nan.stl", import_test::binaryStl(allNan), true);
  expectSameAsAssimp("big.stl", import_test::binaryStl(big), true);
  // A binary file whose header begins with "solid", as some exporters write.
  expectSameAsAssimp("solid-header.stl", import_test::binaryStl(tris, -1, "solid but binary"),
                     true);
}

TEST_F(StlReaderTest, AsciiFilesReadAsThroughAssimp) {
  auto special = grid(3);
  special[0][2] = -0.0f;
  special[1][0] = std::numeric_limits<float>::quiet_NaN();
  special[2][4] = -std::numeric_limits<float>::infinity();
  expectSameAsAssimp("grid.stl", asciiStl({grid(30)}), false);
  expectSameAsAssimp("special.stl", asciiStl({special}), false);
  // Each solid is a mesh of its own, as assimp makes them.
  expectSameAsAssimp("two-solids.stl", asciiStl({grid(2), grid(3)}), false);
  // Words across the reader's megabyte pieces.
  expectSameAsAssimp("big.stl", asciiStl({grid(70)}), false);
  // Odd spacing, tabs, CRLF, keywords assimp skips, and no final endsolid.
  expectSameAsAssimp("loose.stl",
                     "solid \r\nfacet normal 0 0 1\touter loop\r\nvertex 0 0 0\n"
                     "vertex\t1 0 +0\nvertex 0 1E0 0\nendloop endfacet\n"
                     "facet normal 0 0 1 outer loop vertex 1 0 0 vertex 1 1 0 vertex 0 1 0 "
                     "endloop endfacet\n",
                     false);
}

TEST_F(StlReaderTest, AsciiNumbersOfAnyFormReadAsThroughAssimp) {
  // Values over thirty binary orders of magnitude, both signs, in the forms exporters write:
  // assimp's reader is not correctly rounded, and ours must round as it does. (Not smaller:
  // corners closer than 1e-5 are the other difference, below.)
  auto tris = grid(20);
  std::uint32_t seed = 12345;
  for (auto& t : tris) {
    for (float& v : t) {
      seed = seed * 1664525u + 1013904223u;
      v = std::ldexp(static_cast<float>(seed >> 8) / 16777216.0f, static_cast<int>(seed % 30) - 4);
      if (seed & 1) v = -v;
    }
  }
  for (const char* format : {"%.9g", "%e", "%.3f", "%.17g", "%+.6E"}) {
    expectSameAsAssimp(std::string("numbers") + format + ".stl", asciiStl({tris}, format), false);
  }
  // Overflow to infinity drops the triangle, as through assimp; "nan" and "inf" are words both
  // readers know.
  expectSameAsAssimp("specials.stl",
                     "solid x\n" +
                         std::string("facet normal 0 0 1 outer loop vertex 1e39 0 0 "
                                     "vertex 1 0 0 vertex 0 1 0 endloop endfacet\n") +
                         "facet normal 0 0 1 outer loop vertex NaN 0 0 vertex 1 0 0 vertex 0 1 0 "
                         "endloop endfacet\n"
                         "facet normal 0 0 1 outer loop vertex -Infinity 0 0 vertex 1 0 0 "
                         "vertex 0 1 0 endloop endfacet\n"
                         "facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1e-50 0 0 vertex 0 1 0 "
                         "endloop endfacet\nendsolid\n",
                     false);
}

TEST_F(StlReaderTest, NearlyEqualCornersStayApartUnlikeThroughAssimp) {
  // assimp's vertex joining takes corners within 1e-5 of each other (with equal normals) for
  // one and moves one onto the other; ours joins equal positions only, as MeshAssembly does for
  // every other format, so the second triangle keeps its own corner.
  const std::vector<std::array<float, 9>> tris = {{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                  {1e-7f, 0, 0, 0, -1, 0, 1, 0, 0}};
  const std::string bytes = import_test::binaryStl(tris);
  const ImportResult ours = StlReader::readBinary(sourceOf(bytes), bytes.size());
  ASSERT_TRUE(ours.ok()) << ours.error;
  EXPECT_EQ(static_cast<const TAV3DMeshRep*>(ours.rep.get())->GetPositions().size(), 3u * 5);
  const ImportResult theirs = viaAssimp(write("close.stl", bytes));
  ASSERT_TRUE(theirs.ok()) << theirs.error;
  EXPECT_EQ(static_cast<const TAV3DMeshRep*>(theirs.rep.get())->GetPositions().size(), 3u * 4);
}

struct BrokenCase {
  const char* name;
  std::string bytes;
  bool binary;
  const char* error;
  std::uint64_t size = 0;  // the size the reader is told; 0: the bytes' own
};

class StlReaderBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(StlReaderBrokenTest, IsRefusedWithTheReason) {
  const BrokenCase& c = GetParam();
  const std::uint64_t size = c.size != 0 ? c.size : c.bytes.size();
  const ImportResult r = c.binary ? StlReader::readBinary(sourceOf(c.bytes), size)
                                  : StlReader::readAscii(sourceOf(c.bytes), size);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, c.error);
}

std::string facet(const std::string& vertices) {
  return "facet normal 0 0 1 outer loop " + vertices + " endloop endfacet\n";
}

INSTANTIATE_TEST_SUITE_P(
    Files, StlReaderBrokenTest,
    ::testing::Values(
        BrokenCase{"ShortHeader", std::string(50, 'x'), true,
                   "truncated binary STL (shorter than its 84-byte header)"},
        // A count that would make the reader allocate 4 GB of triangles for a 134-byte file.
        BrokenCase{"LyingCount", import_test::binaryStl(grid(1), 0x7fffffff), true,
                   "binary STL triangle count does not match the file size"},
        // A gigabyte the size vouches for: refused from the header alone, before any read.
        BrokenCase{"OverTheLimit", import_test::binaryStl({}, 20'000'000), true,
                   "binary STL declares 20000000 triangles, more than the 10000000 read",
                   84 + 50ull * 20'000'000},
        BrokenCase{"NoTriangles", import_test::binaryStl({}), true, "no triangles in the file"},
        BrokenCase{"OnlyNonFinite", import_test::binaryStl({{NAN, 0, 0, 1, 0, 0, 0, 1, 0}}), true,
                   "no triangle with finite coordinates"},
        BrokenCase{"NotSolid", "facet normal 0 0 1\n", false,
                   "ASCII STL does not begin with 'solid'"},
        BrokenCase{"EmptySolid", "solid x\nendsolid x\n", false, "no triangles in the file"},
        BrokenCase{"TwoCorners", "solid x\n" + facet("vertex 0 0 0 vertex 1 0 0") + "endsolid\n",
                   false, "ASCII STL facet with fewer than 3 vertices"},
        BrokenCase{"FourCorners",
                   "solid x\n" + facet("vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 vertex 1 1 0") +
                       "endsolid\n",
                   false, "ASCII STL facet with more than 3 vertices"},
        BrokenCase{"NotANumber",
                   "solid x\n" + facet("vertex 0 0 0 vertex 1 zero 0 vertex 0 1 0") + "endsolid\n",
                   false, "ASCII STL vertex with a coordinate that is no number"},
        BrokenCase{"ShortVertex", "solid x\nfacet normal 0 0 1 outer loop vertex 0 0", false,
                   "ASCII STL vertex with a coordinate that is no number"},
        BrokenCase{"VertexOutsideAFacet", "solid x\nvertex 0 0 0\nendsolid\n", false,
                   "ASCII STL vertex outside a facet"},
        BrokenCase{"UnendedFacet", "solid x\nfacet normal 0 0 1 outer loop vertex 0 0 0\n", false,
                   "ASCII STL facet without its end"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StlReader, AReadErrorFailsTheImport) {
  // The first piece reads, the next does not.
  auto failingAfterOne = [](const std::string& bytes, std::size_t& calls) {
    return [&bytes, &calls](std::uint64_t offset, std::size_t n, std::string& out) {
      if (++calls > 1) return false;
      out = bytes.substr(offset, n);
      return true;
    };
  };
  std::size_t calls = 0;
  const std::string binary = import_test::binaryStl(grid(2));
  EXPECT_EQ(StlReader::readBinary(failingAfterOne(binary, calls), binary.size()).error,
            "cannot read the file");
  // Past the first megabyte of text.
  calls = 0;
  const std::string text = asciiStl({grid(70)});
  ASSERT_GT(text.size(), std::size_t{1} << 20);
  EXPECT_EQ(StlReader::readAscii(failingAfterOne(text, calls), text.size()).error,
            "cannot read the file");
}

}  // namespace
