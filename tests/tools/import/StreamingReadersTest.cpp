// Our PLY and OBJ readers must give what the assimp path gives (assimp, then MeshAssembly), to
// the bit, for every file they take; leave to assimp every file they do not take (the import is
// then what it always was); and refuse broken files with a reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ImportTestSupport.h"
#include "tools/import/AssimpImporter.h"
#include "tools/import/ObjReader.h"
#include "tools/import/PartImporter.h"
#include "tools/import/PlyReader.h"
#include "tools/import/detail/MeshAssembly.h"

namespace {

using import_test::TempDirTest;
using varnex::import::detail::ByteSource;
using varnex::import::detail::StreamedRead;

// Every vertex bit pattern, every index, every mesh, the warnings and the error.
std::string describe(const ImportResult& r) {
  // Error and warnings go in before the mesh is looked at, so two failed reads still compare by
  // their text.
  std::string out = "error=" + r.error + ";";
  for (const std::string& w : r.warnings) out += "warning=" + w + ";";
  if (!r.rep) return out;
  // The cast below is valid only for a rep that reports itself as a Mesh, so other kinds end here
  // and none of their contents enter the text.
  if (r.rep->GetType() != TAVRepType::Mesh) return out + "not one mesh";
  const auto* mesh = static_cast<const TAV3DMeshRep*>(r.rep.get());
  out += "mesh[";
  // Bits rather than values, since 0.0f == -0.0f although their bits differ (0 and 2147483648),
  // and a NaN does not even equal itself.
  for (float v : mesh->GetPositions()) out += std::to_string(std::bit_cast<std::uint32_t>(v)) + ",";
  out += "|";
  for (std::uint32_t i : mesh->GetIndices()) out += std::to_string(i) + ",";
  return out + "]";
}

// Runs the reference path on its own: the importer gets both the path and an open descriptor, and
// the descriptor is closed here once the meshes are assembled.
ImportResult viaAssimp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ImportResult r = varnex::import::detail::assembleMeshes(AssimpImporter::read(path, fd));
  ::close(fd);
  return r;
}

// A source that hands out at most 7 bytes a call, so that every value and line crosses reads.
ByteSource sourceOf(const std::string& bytes) {
  // The lambda holds a reference, so the string must outlive the source. In readOwn it does, as
  // the read is over before the caller's string can go.
  return [&bytes](std::uint64_t offset, std::size_t n, std::string& out) {
    // From the end on, the answer is an empty string and still true, so the end of the data shows
    // as no bytes and not as a failed read. The test on offset also keeps substr from throwing for
    // an offset past the size.
    out =
        offset >= bytes.size() ? std::string() : bytes.substr(offset, std::min<std::size_t>(n, 7));
    return true;
  };
}

// Picks the reader in readOwn and the file extension in fileOf.
enum class Format { Ply, Obj };

// The full size goes in beside the source, because one call of the source gives at most 7 bytes
// and so tells nothing about the length.
StreamedRead readOwn(Format format, const std::string& bytes) {
  return format == Format::Ply ? PlyReader::read(sourceOf(bytes), bytes.size())
                               : ObjReader::read(sourceOf(bytes), bytes.size());
}

// Appends the bytes of v as they lie in memory, reversed for bigEndian, which gives the right
// order on a little-endian host: a 16-bit 3 goes out as 03 00, or as 00 03. T sets the width,
// which is why single bytes are written with put<std::uint8_t>; a plain 200 is an int and would
// take four.
template <typename T>
void put(std::string& out, T v, bool bigEndian = false) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  if (bigEndian) std::reverse(b, b + sizeof v);
  out.append(b, sizeof v);
}

// Promises five vertices and four faces, so a complete body behind it has nine lines.
// RefuseBrokenPlyFilesWithTheReason looks up "element face 4" in it by its exact text, so a new
// count here must be changed there too.
const char* const kPlyAsciiHead =
    "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\n"
    "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n";

// A binary PLY: five vertices (two of them equal, one unused) and four triangles, with an extra
// vertex property and an extra face property around the corner list.
std::string binaryPly(bool bigEndian, bool doubles, const char* indexType, const char* listName,
                      bool nanCorner = false) {
  std::string out = std::string("ply\nformat ") +
                    (bigEndian ? "binary_big_endian" : "binary_little_endian") +
                    " 1.0\ncomment made by a test\nelement vertex 5\n";
  const char* real = doubles ? "double" : "float";
  // red stands between y and z, and flags before the corner list, so coordinates are not adjacent
  // and records must be stepped through by the declared properties. With float and int a vertex
  // takes 4 + 4 + 1 + 4 = 13 bytes and a face 1 + 1 + 3 * 4 + 4 = 18.
  out += std::string("property ") + real + " x\nproperty " + real + " y\nproperty uchar red\n" +
         "property " + real + " z\nelement face 4\nproperty uchar flags\nproperty list uchar " +
         indexType + " " + listName + "\nproperty float quality\nend_header\n";
  // 1.1 and 2.2 have no exact binary form, so the rounding to float has to agree between the two
  // paths, and -0.0 brings in a sign bit that describe can see.
  double v[5][3] = {{0, 0, 0}, {1.1, 0, 0}, {0, 2.2, -0.0}, {1.1, 0, 0}, {7, 7, 7}};
  // Vertex 3 then no longer equals vertex 1, and the faces {3, 2, 0} and {2, 1, 3} have a
  // non-finite corner, while the other two stay finite.
  if (nanCorner) v[3][1] = std::numeric_limits<double>::quiet_NaN();
  for (const auto& p : v) {
    for (int a = 0; a < 3; ++a) {
      if (doubles) {
        put(out, p[a], bigEndian);
      } else {
        put(out, static_cast<float>(p[a]), bigEndian);
      }
      // Puts red after y, where the header declares it.
      if (a == 1) put<std::uint8_t>(out, 200);
    }
  }
  const int faces[4][3] = {{0, 1, 2}, {3, 2, 0}, {2, 1, 3}, {0, 2, 1}};
  for (const auto& f : faces) {
    put<std::uint8_t>(out, 1);
    put<std::uint8_t>(out, 3);
    for (int i : f) {
      // The width must match the type named in the header: "ushort" gives two bytes and any other
      // name four, so only 32-bit integer types may be passed besides it.
      if (std::string(indexType) == "ushort") {
        put(out, static_cast<std::uint16_t>(i), bigEndian);
      } else {
        put(out, static_cast<std::int32_t>(i), bigEndian);
      }
    }
    put(out, 0.5f, bigEndian);
  }
  return out;
}

// One whole file, header and body, with the name that SCOPED_TRACE shows when it fails.
struct Case {
  const char* name;
  Format format;
  std::string bytes;
};

const std::vector<Case>& sameAsAssimp() {
  static const std::vector<Case> cases = {
      {"ply ascii", Format::Ply,
       std::string(kPlyAsciiHead) +
           "0 0 0\n1.5 0 0\n0 2.25 0\n1.5 0 0\n9 9 9\n3 0 1 2\n3 3 2 0\n3 2 1 3\n3 0 2 1\n"},
      {"ply ascii, exporter numbers", Format::Ply,
       std::string(kPlyAsciiHead) +
           "0.1 1e-3 -0\n3.14159265358979 -2.5E+2 0.333333333333333333\n1.5 .25 7.\n"
           "0.1 1e-3 0\n1e38 -1e-38 12345678901\n3 0 1 2\n3 3 2 0\n3 2 1 4\n3 0 2 1\n"},
      {"ply ascii, double and integer coordinates, normals", Format::Ply,
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty double x\nproperty int y\n"
       "property double z\nproperty float nx\nelement face 2\n"
       "property list uchar uint vertex_index\nend_header\n"
       "0.1 0 0.7 1\n1.00000000001 -3 0 1\n0 4 2.5 1\n1 1 1 0\n3 0 1 2\n3 0 2 3\n"},
      {"ply ascii, windows line ends", Format::Ply,
       "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\nproperty float y\r\n"
       "property float z\r\nelement face 1\r\nproperty list uchar int vertex_indices\r\n"
       "end_header\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n"},
      {"ply binary little-endian", Format::Ply, binaryPly(false, false, "int", "vertex_indices")},
      {"ply binary big-endian doubles", Format::Ply,
       binaryPly(true, true, "int", "vertex_indices")},
      {"ply binary, short indices", Format::Ply, binaryPly(false, true, "ushort", "vertex_index")},
      {"ply binary, a non-finite corner", Format::Ply,
       binaryPly(false, false, "int", "vertex_indices", true)},
      {"obj", Format::Obj,
       "# a part\nv 0 0 0\nv 1.5 0 0\nv 0 2.25 0\nv 1.5 0 0\nv 9 9 9\n"
       "f 1 2 3\nf 4 3 1\nf 3 2 4\nf 1 3 2\n"},
      {"obj, corners with texture and normal, relative indices", Format::Obj,
       "o part\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\nvn 0 0 1\ns off\n"
       "f 1/1/1 2/2/1 3/1/1\nf 1//1 3//1 4//1\nf -4/-2 -3/-1 -1/-2\n"},
      {"obj, exporter numbers", Format::Obj,
       "v 0.1 1e-3 -0\nv 3.14159265358979 -2.5E+2 0.333333333333333333\n"
       "v 1,5 -.25 7.\nv 0.1 1e-3 0\nf 1 2 3\nf 4 3 2\n"},
      {"obj, a non-finite corner, windows line ends, no last line end", Format::Obj,
       "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nv inf 0 0\r\n\r\nf 1 2 3\r\nf 1 2 4\r\nf 3 2 1"},
  };
  return cases;
}

class StreamingReadersTest : public TempDirTest {
 protected:
  // The extension tells the importers, which get a path, the format that readOwn gets as an
  // argument.
  std::string fileOf(const Case& c) {
    return write(std::string("part.") + (c.format == Format::Ply ? "ply" : "obj"), c.bytes);
  }
};

TEST_F(StreamingReadersTest, GiveWhatTheAssimpPathGives) {
  for (const Case& c : sameAsAssimp()) {
    SCOPED_TRACE(c.name);
    const StreamedRead own = readOwn(c.format, c.bytes);
    // A declined read has no result worth comparing, so the test ends at the first one.
    ASSERT_FALSE(own.declined);
    const std::string expected = describe(viaAssimp(fileOf(c)));
    EXPECT_EQ(describe(own.result), expected);
    // Without this check, a case that failed in the same way on both paths would pass the
    // comparison above.
    EXPECT_EQ(own.result.error, "");
    // The importer takes them through our reader, with the same result.
    EXPECT_EQ(describe(PartImporter::importFile(fileOf(c))), expected);
  }
}

// What our readers do not take goes to assimp, and the import is what the assimp path gives.
TEST_F(StreamingReadersTest, LeaveToAssimpWhatTheyDoNotTake) {
  // An error would be the wrong answer for these: they must come back as declined, which leaves
  // the file to assimp.
  const std::vector<Case> cases = {
      {"ply quad", Format::Ply,
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
       "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n4 0 1 2 3\n"},
      {"ply with an edge element", Format::Ply,
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
       "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n"
       "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n0 1\n"},
      {"ply with texture coordinates per corner", Format::Ply,
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
       "property list uchar float texcoord\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 6 0 0 1 0 0 "
       "1\n"},
      {"ply with numbers assimp reads its own way", Format::Ply,
       std::string(kPlyAsciiHead) + "0 0 0\ninf 0 0\nnan 1 0\n1,5 0 0\n9 9 9\n3 0 1 2\n3 3 2 0\n"
                                    "3 2 1 3\n3 0 2 1\n"},
      {"obj quad", Format::Obj, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"},
      {"obj with two objects", Format::Obj,
       "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 0 0 5\nv 1 0 5\nv 0 1 5\nf 4 5 6\n"},
      {"obj with a material", Format::Obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n"},
      {"obj with a line", Format::Obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nl 1 2\n"},
      {"obj with a number that begins with its fraction", Format::Obj,
       "v 0 0 0\nv 1 0 0\nv 0 .5 0\nf 1 2 3\n"},
      {"obj with vertex colours", Format::Obj,
       "v 0 0 0 1 0 0\nv 1 0 0 1 0 0\nv 0 1 0 0 1 0\nf 1 2 3\n"},
      {"obj with a homogeneous vertex", Format::Obj, "v 0 0 0 2\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
      {"obj with a continued line", Format::Obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 \\\n3\n"},
      {"obj with a line longer than the reader's bound", Format::Obj,
       "v 0 0 0\n# " + std::string(5000, 'x') + "\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
      {"obj with a face before its vertices", Format::Obj, "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(readOwn(c.format, c.bytes).declined);
    const std::string file = fileOf(c);
    // Both sides read the same file, and since describe includes errors and warnings, those have
    // to match as well.
    EXPECT_EQ(describe(PartImporter::importFile(file)), describe(viaAssimp(file)));
  }
}

// Broken files fail with their reason, having allocated nothing from a count the file cannot
// hold.
TEST_F(StreamingReadersTest, RefuseBrokenPlyFilesWithTheReason) {
  const std::string good = binaryPly(false, false, "int", "vertex_indices");
  const std::string asciiGood =
      std::string(kPlyAsciiHead) +
      "0 0 0\n1 0 0\n0 1 0\n1 0 0\n9 9 9\n3 0 1 2\n3 3 2 0\n3 2 1 3\n3 0 2 1\n";
  std::string lying = good;
  // 16 is the length of the text found, so only the count changes. 40000000 vertices of 13 bytes
  // need 520 million bytes, while the body holds 5 * 13 + 4 * 18 = 137.
  lying.replace(lying.find("element vertex 5"), 16, "element vertex 40000000");
  std::string lyingFaces = asciiGood;
  // The body keeps its four face lines, so the count alone must bring the refusal.
  lyingFaces.replace(lyingFaces.find("element face 4"), 14, "element face 4000000000");
  // Cutting 3 bytes leaves one of the four bytes of the last quality value, so the file is refused
  // although its corner lists are whole. Cutting 8 characters takes away the last line, "3 0 2 1"
  // and its line end, which leaves three faces of the four promised.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"binary body cut short", good.substr(0, good.size() - 3), "truncated PLY file"},
      {"ascii body cut short", asciiGood.substr(0, asciiGood.size() - 8), "truncated PLY file"},
      {"a vertex count the file cannot hold", lying, "bytes after the header can hold"},
      {"a face count past what is read", lyingFaces, "more than the"},
      {"no end_header", "ply\nformat ascii 1.0\nelement vertex 3\n", "without end_header"},
      {"no format", "ply\nelement vertex 0\nend_header\n", "without a format line"},
      {"an unknown format", "ply\nformat binary_middle_endian 1.0\nend_header\n",
       "format line not understood"},
      {"an unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n",
       "unknown type"},
      {"not a PLY file", "plywood\n", "does not begin with 'ply'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamedRead r = readOwn(Format::Ply, c.bytes);
    // Broken differs from declined: the reader has recognised its format and answers with an error
    // of its own. The reason is searched for within the message, which may say more around it.
    EXPECT_FALSE(r.declined);
    EXPECT_FALSE(r.result.ok());
    EXPECT_NE(r.result.error.find(c.reason), std::string::npos) << r.result.error;
  }
}

// Corners naming no vertex are dropped with the assembly's warning; a file of nothing else fails.
TEST_F(StreamingReadersTest, DropCornersThatNameNoVertex) {
  const std::string head =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
      "0 0 0\n1 0 0\n0 1 0\n";
  // Index 3 is one past the last of the three vertices, so the second face goes and the first
  // stays.
  const StreamedRead some = readOwn(Format::Ply, head + "3 0 1 2\n3 0 1 3\n");
  ASSERT_TRUE(some.result.ok()) << some.result.error;
  EXPECT_EQ(some.result.warnings.size(), 1u);
  // -1 and 3 miss the range 0 to 2 on either side, so no face is left. That is an error and not a
  // reason to decline.
  const StreamedRead none = readOwn(Format::Ply, head + "3 0 1 -1\n3 0 1 3\n");
  EXPECT_FALSE(none.result.ok());
  EXPECT_FALSE(none.declined);
}

}  // namespace
