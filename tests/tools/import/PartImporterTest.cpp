/*
 * Imports real and hand-written files through PartImporter and checks the resulting triangles,
 * boxes, warnings and errors. Small files are kept as text constants or built as binary STL,
 * written to a temporary directory and read back; the larger parts come from the samples
 * directory. Tables of good and broken files drive two parameterised tests, and single tests cover
 * winding, deflection, vertex joining, known extensions and silence on standard output. The last
 * test runs imports in several threads and compares them with results gathered beforehand in one
 * thread.
 */
#include "tools/import/PartImporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ImportTestSupport.h"
#include "platform/scene/TAVRep.h"
#include "support/StdoutCapture.h"

namespace {

using import_test::binaryStl;
using import_test::TempDirTest;
using import_test::trianglesOf;

// A 2 x 1 square in the plane z = 0, cut along its diagonal into two facets.
const std::string kAsciiStl =
    "solid square\n"
    "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 2 0 0\n  vertex 2 1 0\n"
    " endloop\nendfacet\n"
    "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 2 1 0\n  vertex 0 1 0\n"
    " endloop\nendfacet\n"
    "endsolid square\n";

// A tetrahedron with legs 1, 2 and 3 along the axes, nine floats per triangle. The corners run so
// that every normal points outwards: the first face lies in z = 0 and its normal points to -z.
const std::vector<std::array<float, 9>> kTetra = {{0, 0, 0, 0, 2, 0, 1, 0, 0},
                                                  {0, 0, 0, 1, 0, 0, 0, 0, 3},
                                                  {0, 0, 0, 0, 0, 3, 0, 2, 0},
                                                  {1, 0, 0, 0, 2, 0, 0, 0, 3}};

// A 1 x 2 x 3 box as six quads.
const std::string kObjBox =
    "v 0 0 0\nv 1 0 0\nv 1 2 0\nv 0 2 0\nv 0 0 3\nv 1 0 3\nv 1 2 3\nv 0 2 3\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// One face with five corners, which a reader has to split into 5 - 2 = 3 triangles.
const std::string kOffPentagon = "OFF\n5 1 0\n0 0 0\n2 0 0\n3 1 0\n1 2 0\n-1 1 0\n5 0 1 2 3 4\n";

// Two triangles that share the edge from vertex 0 to vertex 2. Vertex 2 is lifted to z = 5, so the
// expected box shows whether the third coordinate is read.
const std::string kPly =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
    "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n1 1 5\n0 1 0\n3 0 1 2\n3 0 2 3\n";

// Three instances of one square: the part in place (lifted by 1), the square alone moved to x=10,
// and the part again lifted by 5 more.
const std::string kVrml =
    "#VRML V2.0 utf8\n"
    "DEF Part Transform { translation 0 0 1 children [\n"
    "  DEF Sq Shape { geometry IndexedFaceSet {\n"
    "    coord DEF C Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] }\n"
    "    coordIndex [0 1 2 3 -1] } }\n"
    "] }\n"
    "Transform { translation 10 0 0 children [ USE Sq ] }\n"
    "Transform { translation 0 0 5 children USE Part }\n";

// One triangle in the xy plane, wound counter-clockwise seen from +z, instanced by a translated
// node and by a mirroring node.
const std::string kCollada = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="tri" name="tri"><mesh>
      <source id="tri-pos">
        <float_array id="tri-pos-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
        <technique_common><accessor source="#tri-pos-array" count="3" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common>
      </source>
      <vertices id="tri-vtx"><input semantic="POSITION" source="#tri-pos"/></vertices>
      <triangles count="1"><input semantic="VERTEX" source="#tri-vtx" offset="0"/><p>0 1 2</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes><visual_scene id="Scene">
    <node id="moved"><translate>10 0 0</translate><instance_geometry url="#tri"/></node>
    <node id="mirrored"><scale>-1 1 1</scale><instance_geometry url="#tri"/></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";

// The box holds the smallest x, y, z and then the largest x, y, z. A tolerance of 0 asks for the
// exact coordinates, which suits files whose small whole numbers floats hold exactly.
struct GoodCase {
  const char* name;
  const char* file;
  std::string bytes;  // empty: file is a sample of the repository
  int triangles;      // -1: not checked
  int meshes;
  std::array<double, 6> box;
  double tolerance;
};

std::string sample(const char* name) {
  return std::string(VARNEX_SAMPLES_DIR) + "/" + name;
}

class ImportGoodFile : public TempDirTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(ImportGoodFile, GivesTheExpectedTrianglesAndBox) {
  const GoodCase& c = GetParam();
  // Taken before the import, so that the comparison at the end covers everything the import
  // created, including helpers it should have released itself.
  const long live = TAVRep::GetLiveCount();
  const std::string path = c.bytes.empty() ? sample(c.file) : write(c.file, c.bytes);
  ImportResult r = PartImporter::importFile(path);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.error.empty());
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  const auto tris = trianglesOf(r.rep.get());
  // Curved STEP and IGES parts get a triangle count that depends on the tessellation, so their
  // cases skip this check and need only one triangle or more.
  if (c.triangles >= 0) {
    EXPECT_EQ(static_cast<int>(tris.corners.size()), c.triangles);
  }
  EXPECT_GT(tris.corners.size(), 0u);
  EXPECT_EQ(tris.meshes, c.meshes);
  // A single mesh comes back bare; a bag is made only for two or more.
  EXPECT_EQ(r.rep->GetType(), c.meshes == 1 ? TAVRepType::Mesh : TAVRepType::Bag);
  // Placements from the file, such as VRML transforms or COLLADA nodes, must already be worked
  // into the vertices, so no bag may carry a transformation of its own.
  EXPECT_TRUE(tris.bagPlacementsIdentity);
  const auto box = tris.box();
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(box[k], c.box[k], c.tolerance) << "box entry " << k;
  r.rep.reset();  // the result ends the whole tree it owns
  EXPECT_EQ(TAVRep::GetLiveCount(), live);
}

// The expected numbers follow from the constants. The VRML square gives two triangles for each of
// three instances, hence 6; the moved one reaches x = 11 and the lifted part z = 1 + 5 = 6. The
// COLLADA triangle lies at x from 10 to 11 and, mirrored, from -1 to 0. Six quads of the OBJ box
// give 12 triangles.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImportGoodFile,
    ::testing::Values(
        GoodCase{"AsciiStl", "square.stl", kAsciiStl, 2, 1, {0, 0, 0, 2, 1, 0}, 0},
        GoodCase{"BinaryStl", "tetra.stl", binaryStl(kTetra), 4, 1, {0, 0, 0, 1, 2, 3}, 0},
        // A binary header that begins like an ASCII file must not fool the reader.
        GoodCase{"BinaryStlSolidHeader",
                 "solid.stl",
                 binaryStl(kTetra, -1, "solid looks ascii"),
                 4,
                 1,
                 {0, 0, 0, 1, 2, 3},
                 0},
        GoodCase{"UpperCaseExtension", "TETRA.STL", binaryStl(kTetra), 4, 1, {0, 0, 0, 1, 2, 3}, 0},
        GoodCase{"ObjQuads", "box.obj", kObjBox, 12, 1, {0, 0, 0, 1, 2, 3}, 0},
        GoodCase{"OffPolygon", "pentagon.off", kOffPentagon, 3, 1, {-1, 0, 0, 3, 2, 0}, 0},
        GoodCase{"Ply", "quad.ply", kPly, 2, 1, {0, 0, 0, 1, 1, 5}, 0},
        GoodCase{"VrmlTransformDefUse", "part.wrl", kVrml, 6, 3, {0, 0, 0, 11, 1, 6}, 1e-6},
        GoodCase{"ColladaNodeTransforms", "tri.dae", kCollada, 2, 2, {-1, 0, 0, 11, 1, 0}, 1e-6},
        GoodCase{"StepSample", "bracket.step", "", -1, 1, {0, 0, 0, 60, 40, 50}, 1e-3},
        GoodCase{
            "StepMirrorSample", "bracket-mirror.step", "", -1, 1, {0, -40, 0, 60, 0, 50}, 1e-3},
        GoodCase{"StlSample", "bracket.stl", "", 364, 1, {0, 0, 0, 60, 40, 50}, 1e-3},
        GoodCase{"IgesSample", "flange.igs", "", -1, 1, {-40, -40, 0, 40, 40, 25}, 0.05}),
    [](const auto& info) { return std::string(info.param.name); });

// Sum of the signed volumes of the triangles against the origin: positive when the winding
// points outwards.
double signedVolume(const import_test::Triangles& t) {
  double v = 0;
  for (const auto& q : t.corners) {
    // This is the first corner dotted with the cross product of the other two, six times the
    // volume of the tetrahedron they span with the origin. In kTetra three faces touch the origin
    // and add 0; the slanted one gives 1 * (2 * 3) = 6, so the volume is 1. The sum means a volume
    // only for a closed surface.
    v += q[0] * (q[4] * q[8] - q[5] * q[7]) - q[1] * (q[3] * q[8] - q[5] * q[6]) +
         q[2] * (q[3] * q[7] - q[4] * q[6]);
  }
  return v / 6.0;
}

TEST(ImportSamples, BracketAndMirrorAreClosedWithOutwardWindingInEveryFormat) {
  // 60x40x5 plate + 5x40x45 wall, less three holes of 8, 5 and 6 mm through 5 mm.
  const double expected = 60.0 * 40 * 5 + 5.0 * 40 * 45 - M_PI * (16 + 6.25 + 9) * 5;
  // Expected is 12000 + 9000 less about 491 for the holes, some 20509. The mirrored files must
  // give the same positive value; a reader that left their winding reversed would give about
  // -20509.
  for (const char* file :
       {"bracket.step", "bracket.stl", "bracket-mirror.step", "bracket-mirror.stl"}) {
    ImportResult r = PartImporter::importFile(sample(file));
    ASSERT_TRUE(r.ok()) << file << ": " << r.error;
    // One percent leaves room for the flat facets that stand in for the round hole walls.
    EXPECT_NEAR(signedVolume(trianglesOf(r.rep.get())), expected, 0.01 * expected) << file;
  }
}

TEST(ImportSamples, StepAndItsStlAgreeAtTheDefaultDeflection) {
  ImportResult step = PartImporter::importFile(sample("bracket.step"));
  ImportResult stl = PartImporter::importFile(sample("bracket.stl"));
  ASSERT_TRUE(step.ok() && stl.ok()) << step.error << stl.error;
  // Only the number of triangles is compared, not their positions. The check ties the default
  // deflections to the stored STL sample: a change of the defaults can break it although both
  // readers still work.
  EXPECT_EQ(trianglesOf(step.rep.get()).corners.size(), trianglesOf(stl.rep.get()).corners.size());
}

TEST(ImportOptionsTest, AFinerDeflectionGivesMoreTrianglesAndBadOnesAreRefused) {
  ImportResult coarse = PartImporter::importFile(sample("flange.step"));
  ImportResult fine = PartImporter::importFile(sample("flange.step"), {0.005, 0.1});
  ASSERT_TRUE(coarse.ok() && fine.ok()) << coarse.error << fine.error;
  // The factor of two makes sure that the options really reach the tessellation, not merely that
  // the count wobbles a little.
  EXPECT_GT(trianglesOf(fine.rep.get()).corners.size(),
            2 * trianglesOf(coarse.rep.get()).corners.size());
  // Zero, a negative value and NAN are tried for the first entry and zero for the second. NAN
  // needs its own case because every ordered comparison with it is false, so a plain test for "not
  // above zero" written as x <= 0 would let it through.
  for (ImportOptions bad : {ImportOptions{0.0, 0.5}, ImportOptions{-1.0, 0.5},
                            ImportOptions{NAN, 0.5}, ImportOptions{0.05, 0.0}}) {
    ImportResult r = PartImporter::importFile(sample("flange.step"), bad);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("deflection"), std::string::npos) << r.error;
  }
}

using ImportWinding = TempDirTest;

// Scaling x by -1 turns the corners into (0 0 0), (-1 0 0), (0 1 0), whose order gives a normal
// towards -z. The importer has to reverse the order of such a triangle, so that both instances
// face +z.
TEST_F(ImportWinding, MirroringNodeKeepsTheTriangleFacingTheSameWay) {
  ImportResult r = PartImporter::importFile(write("tri.dae", kCollada));
  ASSERT_TRUE(r.ok()) << r.error;
  const auto tris = trianglesOf(r.rep.get());
  ASSERT_EQ(tris.corners.size(), 2u);
  for (std::size_t t = 0; t < 2; ++t) EXPECT_GT(tris.normal(t)[2], 0.0) << "triangle " << t;
}

using ImportWarnings = TempDirTest;

TEST_F(ImportWarnings, NonFiniteVertexDropsItsTriangleWithAWarning) {
  auto tris = kTetra;
  // The second triangle loses the y of its second corner and the third the z of its last corner.
  // Two of four triangles remain, and a single warning counts both losses.
  tris[1][4] = NAN;
  tris[2][8] = INFINITY;
  ImportResult r = PartImporter::importFile(write("nan.stl", binaryStl(tris)));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(trianglesOf(r.rep.get()).corners.size(), 2u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "dropped 2 triangles with non-finite coordinates");
}

// STL stores each triangle with its own corners, 12 in all for the tetrahedron; after joining
// equal positions only its 4 distinct vertices may remain. The type is asserted first because the
// cast below does not check it.
TEST_F(ImportWarnings, JoinsEqualPositionsAcrossStlFacets) {
  ImportResult r = PartImporter::importFile(write("tetra.stl", binaryStl(kTetra)));
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.rep->GetType(), TAVRepType::Mesh);
  EXPECT_EQ(static_cast<TAV3DMeshRep*>(r.rep.get())->GetVertexCount(), 4);
}

struct BrokenCase {
  const char* name;
  const char* file;
  std::string bytes;
  const char* reason;  // part of the error
};

class ImportBrokenFile : public TempDirTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(ImportBrokenFile, GivesOneClearLineAndNoRepresentation) {
  const BrokenCase& c = GetParam();
  const long live = TAVRep::GetLiveCount();
  // Two names in angle brackets are markers and not files: one stands for the temporary directory
  // itself, the other for a path that is never written. Every other case is written out first.
  const std::string path = std::string(c.file) == "<dir>"       ? dir_.Path()
                           : std::string(c.file) == "<missing>" ? dir_.File("missing.stl")
                                                                : write(c.file, c.bytes);
  ImportResult r = PartImporter::importFile(path);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.rep, nullptr);
  EXPECT_FALSE(r.error.empty());
  EXPECT_NE(r.error.find(c.reason), std::string::npos) << "error: " << r.error;
  // The reason has to fit on one line, even where a reader library reports several messages.
  EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  // Looking for the temporary directory's own name shows whether the file's full path has slipped
  // into the message.
  EXPECT_EQ(r.error.find(std::filesystem::path(dir_.Path()).filename().string()), std::string::npos)
      << r.error;
  // A failed import must also release whatever it had built before it gave up.
  EXPECT_EQ(TAVRep::GetLiveCount(), live);
}

// Repeatable noise: the seed is fixed, so the same length gives the same bytes in every run and a
// failure can be reproduced. The multiplication wraps modulo 2^32, which is well defined for
// unsigned numbers.
std::string junk(std::size_t n) {
  std::string s;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after a few steps.
    s.push_back(static_cast<char>(x >> 24));
  }
  return s;
}

// The cut STL keeps 84 + 50 * 2 + 7 = 191 bytes, so two triangles are whole and 7 bytes of the
// third remain while the header says 4. In the wrong count case the header says 2 but four
// triangles follow, 284 bytes instead of 184.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportBrokenFile,
    ::testing::Values(
        BrokenCase{"Missing", "<missing>", "", "no such file"},
        BrokenCase{"Directory", "<dir>", "", "directory"},
        BrokenCase{"Empty", "empty.stl", "", "empty file"},
        BrokenCase{"ShortBinaryStl", "short.stl", junk(40), "shorter than its 84-byte header"},
        BrokenCase{"TruncatedBinaryStl", "cut.stl", binaryStl(kTetra).substr(0, 84 + 50 * 2 + 7),
                   "truncated binary STL: the header declares 4 triangles, the file holds 2"},
        BrokenCase{"WrongFaceCount", "count.stl", binaryStl(kTetra, 2),
                   "triangle count does not match the file size"},
        BrokenCase{"AllNonFinite", "nan.stl", binaryStl({{NAN, 0, 0, 1, 0, 0, 0, 1, 0}}),
                   "no triangle with finite coordinates"},
        BrokenCase{"AsciiStlWithoutFacets", "none.stl", "solid x\nendsolid x\n", ""},
        BrokenCase{"JunkNamedStep", "junk.step", junk(3000), "not a STEP file"},
        BrokenCase{"StepHeaderThenGarbage", "bad.step", "ISO-10303-21;\nHEADER;\n{{{ not step",
                   "STEP"},
        BrokenCase{"JunkNamedIges", "junk.igs", junk(500), "not an IGES file"},
        BrokenCase{"JunkNamedObj", "junk.obj", junk(2000), ""},
        BrokenCase{"JunkNamedWrl", "junk.wrl", junk(100), "not a VRML 2.0 file"},
        BrokenCase{"Vrml1", "old.wrl", "#VRML V1.0 ascii\nSeparator { }\n", "VRML 1.0"},
        BrokenCase{"VrmlUnbalancedBraces", "open.wrl",
                   "#VRML V2.0 utf8\nGroup { children [ Shape { geometry IndexedFaceSet {\n",
                   "VRML line"},
        BrokenCase{"VrmlNoGeometry", "empty.wrl", "#VRML V2.0 utf8\nGroup { }\n", "no triangles"},
        BrokenCase{"UnknownExtension", "part.xyz123", "hello", "unsupported file format"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PartImporterExtensions, KnowsTheFormatsItReads) {
  // The names also cover mixed case, a dot in a directory name and an ending of two parts,
  // mesh.xml.
  for (const char* p :
       {"a.stl", "b.STEP", "c.stp", "d.igs", "e.iges", "f.wrl", "g.obj", "h.ply", "i.off", "j.glb",
        "k.gltf", "l.3mf", "m.dae", "dir.x/n.Wrl", "o.mesh.xml"}) {
    EXPECT_TRUE(PartImporter::isSupportedExtension(p)) << p;
  }
  // Only the end of the name counts, so c.stl.bak is refused, and a bare stl without a dot is no
  // extension.
  for (const char* p : {"a", "b.txt", "c.stl.bak", "stl", ".", ""}) {
    EXPECT_FALSE(PartImporter::isSupportedExtension(p)) << p;
  }
  const std::vector<std::string> list = PartImporter::supportedExtensions();
  // The order matters for the next check too: adjacent_find sees only neighbours, so it finds
  // every duplicate only in a sorted list.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  for (const std::string& e : list) {
    EXPECT_FALSE(e.empty());
    EXPECT_NE(e.front(), '.') << e;
    // Ties the two functions together: an extension that is listed but not accepted would fail
    // here.
    EXPECT_TRUE(PartImporter::isSupportedExtension("x." + e)) << e;
  }
}

}  // namespace

namespace {

using ImportQuiet = TempDirTest;

// The tool writes data on standard output; the readers beneath must not write there.
TEST_F(ImportQuiet, ReadersWriteNothingOnStandardOutput) {
  // Good and broken files are mixed, because a reader library may print its messages only when it
  // meets an error.
  const std::vector<std::string> paths = {
      sample("bracket.step"),
      sample("flange.igs"),
      write("bad.step", "ISO-10303-21;\nHEADER;\nFILE_NAME(;\nENDSEC;\nDATA;\n#1=FOO(#2;\n"),
      write("bad.igs", std::string(72, ' ') + "S0000001\n" + std::string(72, 'x') + "G0000001\n"),
      write("junk.obj", "v 1 2\nf 1 2 3 4 5\nvt x\n"),
      write("empty.wrl", "#VRML V2.0 utf8\n")};
  for (const std::string& path : paths) {
    varnex::testing::StdoutCapture capture;
    ImportResult r = PartImporter::importFile(path);
    // The capture is finished before the check, since GoogleTest prints a failure on standard
    // output, where it would otherwise be swallowed. The progress line below goes to standard
    // error.
    const std::string out = capture.Finish();
    EXPECT_EQ(out, "") << path;
    std::cerr << "  " << std::filesystem::path(path).filename().string() << ": "
              << (r.ok() ? "ok" : r.error) << "\n";
  }
}

}  // namespace

namespace {

// Flattens the triangles in the importer's order, so a changed order counts as a difference too.
std::vector<float> allPositions(const TAVRep* rep) {
  std::vector<float> out;
  for (const auto& t : trianglesOf(rep).corners) out.insert(out.end(), t.begin(), t.end());
  return out;
}

// The tool imports one file per worker thread; results must not depend on that.
TEST(ImportThreads, ConcurrentImportsGiveBitIdenticalTriangles) {
  const std::vector<std::string> files = {sample("bracket.step"), sample("flange.igs"),
                                          sample("bracket-mirror.stl"), sample("flange.step")};
  std::vector<std::vector<float>> expected;
  // The reference results are made one after another before any thread starts, and a sample that
  // cannot be read ends the test here.
  for (const std::string& f : files) {
    ImportResult r = PartImporter::importFile(f);
    ASSERT_TRUE(r.ok()) << f << ": " << r.error;
    expected.push_back(allPositions(r.rep.get()));
  }
  constexpr int kThreads = 8;
  // One slot per thread is made in advance, so each thread appends to its own list without a lock.
  std::vector<std::vector<std::vector<float>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < files.size(); ++i) {
        // The start moves with the thread number. With eight threads and four files, threads 0 and
        // 4 both begin with the first file, so equal files as well as different ones may be read
        // at the same time.
        const std::string& f = files[(i + static_cast<std::size_t>(t)) % files.size()];
        ImportResult r = PartImporter::importFile(f);
        // A failed import still adds an entry, an empty one, so that entry i keeps belonging to
        // call i and the comparison below stays within the list.
        got[t].push_back(r.ok() ? allPositions(r.rep.get()) : std::vector<float>{});
      }
    });
  }
  // The results may be read only after every thread has ended.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The same shift as in the thread leads back to the file: for thread 3 and i = 2 it gives 5
      // % 4 = 1, the IGES flange.
      const std::size_t file = (i + static_cast<std::size_t>(t)) % files.size();
      EXPECT_TRUE(got[t][i] == expected[file]) << "thread " << t << " file " << files[file];
    }
  }
}

}  // namespace
