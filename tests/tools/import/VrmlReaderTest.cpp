/*
 * Hands short VRML 2.0 texts to VrmlReader::read and checks the meshes, the warnings and the error
 * in the ReadOutcome it returns. The texts are built in memory, mostly from kHeader and a few
 * nodes, so the tests need no files and share only constants and helpers. The helpers reduce an
 * outcome to something simple to compare: a corner's position, a winding sign or a triangle count.
 * Two tables drive parameterised tests, one for Transform fields and one for broken input, and
 * small generators write the deep or repeated scenes that run into the reader's limits.
 */
#include "tools/import/VrmlReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using varnex::import::detail::MeshData;
using varnex::import::detail::ReadOutcome;

const std::string kHeader = "#VRML V2.0 utf8\n";

// A square Shape, corners (0,0,0) (1,0,0) (1,1,0) (0,1,0), wound counter-clockwise from +z.
const std::string kSquare =
    "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] }"
    " coordIndex [0 1 2 3 -1] } }";

// Follows the index list to the vertex and takes its three floats from the flat position list, so
// a test sees a triangle's corners however the vertices are numbered. c runs from 0 to 2.
std::array<float, 3> corner(const MeshData& m, std::size_t triangle, int c) {
  const std::size_t v = m.indices[3 * triangle + static_cast<std::size_t>(c)];
  return {m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]};
}

// z of twice the signed area of a triangle: positive when wound counter-clockwise from +z.
double windingZ(const MeshData& m, std::size_t t) {
  // Only x and y count. For (0,0,0), (1,0,0), (0,1,0) the result is 1 * 1 - 0 * 0 = 1; with the
  // last two corners swapped it is 0 * 0 - 1 * 1 = -1.
  const auto a = corner(m, t, 0), b = corner(m, t, 1), c = corner(m, t, 2);
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Sums over the meshes, as a scene can give several, with three indices to a triangle. An outcome
// without meshes gives 0.
std::size_t triangleCount(const ReadOutcome& r) {
  std::size_t n = 0;
  for (const MeshData& m : r.meshes) n += m.indices.size() / 3;
  return n;
}

// The images stand in the order of kSquare's point list, because the test compares them by vertex
// number and not by looking for the nearest one.
struct PlacementCase {
  const char* name;
  std::string transform;          // fields of a Transform around the square
  std::array<float, 3> image[4];  // where the square's four corners land
};

class VrmlPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(VrmlPlacement, MovesTheCornersWhereTheFieldsSay) {
  const PlacementCase& c = GetParam();
  const ReadOutcome r =
      VrmlReader::read(kHeader + "Transform { " + c.transform + " children [" + kSquare + "] }");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.meshes.size(), 1u);
  const MeshData& m = r.meshes[0];
  // Four vertices of three floats: the square's two triangles share corners, and separate corners
  // for each would give 18 floats.
  ASSERT_EQ(m.positions.size(), 12u);
  for (int v = 0; v < 4; ++v) {
    for (int k = 0; k < 3; ++k) {
      // The angles in the table are rounded decimals, so a turned corner lands only close to its
      // whole-number image.
      EXPECT_NEAR(m.positions[3 * v + k], c.image[v][k], 1e-5) << "corner " << v << " axis " << k;
    }
  }
}

// In RotationThenTranslation, corner (1,0,0) turns to (0,1,0) and then moves to (5,1,0); the other
// order would move it to (6,0,0) and turn it to (0,6,0). A zero axis gives no direction to turn
// about, so the angle of 1 must have no effect. The case names become part of the test names, so
// they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Transforms, VrmlPlacement,
    ::testing::Values(PlacementCase{"Identity", "", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
                      PlacementCase{"Translation",
                                    "translation 10 -2 +3.5",
                                    {{10, -2, 3.5}, {11, -2, 3.5}, {11, -1, 3.5}, {10, -1, 3.5}}},
                      // Rotation is applied before translation.
                      PlacementCase{"RotationThenTranslation",
                                    "translation 5 0 0 rotation 0 0 1 1.5707963268",
                                    {{5, 0, 0}, {5, 1, 0}, {4, 1, 0}, {4, 0, 0}}},
                      // Rotation about the centre (1, 1, 0): the square turns around its corner 2.
                      PlacementCase{"RotationAboutCentre",
                                    "center 1 1 0 rotation 0 0 1 3.14159265359",
                                    {{2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {2, 1, 0}}},
                      PlacementCase{
                          "Scale", "scale 2 3 4", {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0}}},
                      // Scaling by 2 along x of a frame turned 90 degrees about z stretches y.
                      PlacementCase{"ScaleOrientation",
                                    "scale 2 1 1 scaleOrientation 0 0 1 1.5707963268",
                                    {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}}},
                      PlacementCase{"ZeroAxisIsNoRotation",
                                    "rotation 0 0 0 1",
                                    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VrmlReader, NestedTransformsComposeInnerFirst) {
  const ReadOutcome r = VrmlReader::read(
      kHeader + "Transform { translation 10 0 0 children Transform { scale 2 2 2 children [" +
      kSquare + "] } }");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.meshes.size(), 1u);
  // Scaling after the move would give (1 + 10) * 2 = 22 instead. Elements 6 to 8 are the square's
  // corner 2, which has both x and y to scale.
  EXPECT_FLOAT_EQ(r.meshes[0].positions[6], 12.0f);  // corner (1 1 0) -> (12 2 0)
  EXPECT_FLOAT_EQ(r.meshes[0].positions[7], 2.0f);
}

TEST(VrmlReader, FanTriangulatesPolygonsAndToleratesAMissingFinalSeparator) {
  const ReadOutcome r = VrmlReader::read(
      kHeader +
      "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0 1 0 0 2 1 0 1 2 0 "
      "0 1 0] } coordIndex [0, 1, 2, 3, 4, -1, 0, 1, 2, -1, 4 3 2] } }");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.meshes.size(), 1u);
  const MeshData& m = r.meshes[0];
  ASSERT_EQ(m.indices.size() / 3, 3u + 1u + 1u);
  // A polygon of n corners gives n - 2 triangles, each starting at its first corner: 0 1 2 3 4
  // becomes (0,1,2), (0,2,3), (0,3,4). The last polygon, 4 3 2, ends at the bracket without a -1
  // and must still be counted.
  const std::vector<std::uint32_t> fan = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 1, 2, 4, 3, 2};
  EXPECT_EQ(m.indices, fan);
  EXPECT_TRUE(r.warnings.empty());
}

TEST(VrmlReader, WindingFollowsCcwAndMirroringPlacements) {
  // wrap_open leaves one bracket and one brace open, which the text built below closes with "] }",
  // so each opening must have that same shape.
  struct Case {
    const char* wrap_open;
    const char* ccw;
    bool counterClockwise;
  };
  // A scale of -1 along x takes (1,0,0) to (-1,0,0), which alone would turn windingZ from 1 to -1,
  // so the reader has to swap corners to keep the expected sign. Mirroring along both x and y is a
  // half turn, keeps the winding and needs no swap. ccw FALSE reverses the result in either
  // placement.
  const Case cases[] = {{"Group { children [", "", true},
                        {"Group { children [", "ccw FALSE", false},
                        {"Transform { scale -1 1 1 children [", "", true},
                        {"Transform { scale -1 1 1 children [", "ccw FALSE", false},
                        {"Transform { scale -1 -1 1 children [", "", true}};
  for (const Case& c : cases) {
    const std::string text = kHeader + c.wrap_open + "Shape { geometry IndexedFaceSet { " + c.ccw +
                             " coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }"
                             " coordIndex [0 1 2] } } ] }";
    const ReadOutcome r = VrmlReader::read(text);
    ASSERT_EQ(r.error, "") << text;
    ASSERT_EQ(r.meshes.size(), 1u) << text;
    EXPECT_EQ(windingZ(r.meshes[0], 0) > 0, c.counterClockwise) << text;
  }
}

TEST(VrmlReader, DefUseInstancesAndSharedCoordinates) {
  const ReadOutcome r = VrmlReader::read(
      kHeader +
      "DEF S Shape { geometry IndexedFaceSet { coord DEF C Coordinate { point [0 0 0, 1 0 0,"
      " 0 1 0] } coordIndex [0 1 2] } }\n"
      "Transform { translation 0 0 7 children [ USE S ] }\n"
      "Shape { geometry IndexedFaceSet { coord USE C coordIndex [2 1 0] } }\n");
  ASSERT_EQ(r.error, "");
  // One mesh for S where it is defined, one for its use under the Transform, and one for the last
  // Shape, which shares only the coordinates.
  ASSERT_EQ(r.meshes.size(), 3u);
  // The moved instance must not shift the original: the first mesh stays at z 0 while the second
  // is at 7.
  EXPECT_FLOAT_EQ(r.meshes[0].positions[2], 0.0f);
  EXPECT_FLOAT_EQ(r.meshes[1].positions[2], 7.0f);
  // The shared Coordinate brings the points only; the order 2 1 0 is this face set's own.
  EXPECT_EQ(r.meshes[2].indices, (std::vector<std::uint32_t>{2, 1, 0}));
}

TEST(VrmlReader, SkipsWhatItDoesNotUseAndReportsIt) {
  // The braces, brackets and escaped quotes in the comment and the title must not count towards
  // nesting, or the nodes after them would be lost. The prototypes, the Thing instance, the sensor
  // and the ROUTE give neither triangles nor warnings.
  const ReadOutcome r = VrmlReader::read(
      kHeader +
      "# a comment { with braces\n"
      "WorldInfo { title \"a } tricky [ title \\\" with quotes\" info [\"x\", \"y\"] }\n"
      "PROTO Thing [ field SFFloat size 1 ] { Group { children [] } }\n"
      "EXTERNPROTO Other [ field SFFloat s ] [\"urn:a\", \"b.wrl\"]\n"
      "Thing { size 3 }\n"
      "DEF T TimeSensor { loop TRUE }\n"
      "Shape { appearance Appearance { material DEF M Material { diffuseColor 1 0 0"
      " transparency 0.5 } texture ImageTexture { url \"x.png\" } }\n"
      "  geometry IndexedFaceSet { solid FALSE creaseAngle 0.5 normal Normal { vector [0 0 1] }"
      " coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2 -1]"
      " normalIndex [0 0 0 -1] colorPerVertex FALSE } }\n"
      "Shape { appearance Appearance { material USE M } geometry Box { size 1 2 3 } }\n"
      "Shape { geometry Sphere { } }\n"
      "Transform { children [ USE Nowhere ] }\n"
      "ROUTE T.fraction_changed TO M.set_transparency\n");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(triangleCount(r), 1u);
  // Only Nowhere counts as undefined: M is defined inside the first Shape's appearance, which
  // gives no geometry, and its later use must still be known.
  const std::vector<std::string> expected = {
      "ignored 1 USE of an undefined name",
      "ignored 2 geometry nodes of unsupported types (Box, Sphere)"};
  EXPECT_EQ(r.warnings, expected);
}

// Exporters share one Coordinate between line and face sets; the DEF may sit in a node this
// reader does not use.
TEST(VrmlReader, NamesDefinedInsideSkippedNodesCanBeUsed) {
  // C is defined inside a line set, which yields no triangles and no warning itself. The Script
  // adds a use of C among its field declarations, and a string with braces that must be passed
  // over as text.
  const ReadOutcome r = VrmlReader::read(
      kHeader +
      "Shape { geometry IndexedLineSet { coord DEF C Coordinate { point [0 0 0, 1 0 0, 0 1 0] }"
      " coordIndex [0 1 -1] } }\n"
      "Script { field SFNode n USE C eventIn SFFloat go url \"javascript: function go() {}\" }\n"
      "Shape { geometry IndexedFaceSet { coord USE C coordIndex [0 1 2] } }\n");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(triangleCount(r), 1u);
  // The streamed part is evaluated only when the check fails, and then the list has a first
  // element.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
}

TEST(VrmlReader, SwitchAndLodTakeOneChoice) {
  // One triangle here against two in quad, so the count alone shows which choice was taken.
  const std::string tri =
      "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }"
      " coordIndex [0 1 2] } }";
  const std::string quad = kSquare;
  struct Case {
    std::string text;
    std::size_t triangles;
  };
  // whichChoice counts from 0, and a number past the last choice selects nothing, without an
  // error. LOD takes its first level, here the quad, although a range is given.
  const Case cases[] = {
      {"Switch { whichChoice 1 choice [" + tri + quad + "] }", 2},
      {"Switch { whichChoice 0 choice [" + tri + quad + "] }", 1},
      {"Switch { choice [" + tri + quad + "] }", 0},  // default -1: nothing
      {"Switch { whichChoice 5 choice [" + tri + "] }", 0},
      {"LOD { range [10] level [" + quad + tri + "] }", 2},
  };
  for (const Case& c : cases) {
    const ReadOutcome r = VrmlReader::read(kHeader + c.text);
    ASSERT_EQ(r.error, "") << c.text;
    EXPECT_EQ(triangleCount(r), c.triangles) << c.text;
  }
}

TEST(VrmlReader, DropsPolygonsWithBadIndicesAndKeepsTheRest) {
  // With three points the valid indices are 0 to 2. The polygon 0 1 3 goes past them, and 0 -2 1
  // has a negative index other than the separator -1, so both are dropped; 0 1 is too short. The
  // first polygon and the unterminated 2 1 0 remain, one triangle each.
  const ReadOutcome r = VrmlReader::read(
      kHeader +
      "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }"
      " coordIndex [0 1 2 -1 0 1 3 -1 0 -2 1 -1 0 1 -1 2 1 0] } }");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(triangleCount(r), 2u);
  const std::vector<std::string> expected = {"dropped 2 polygons with a vertex index out of range",
                                             "ignored 1 polygon with fewer than 3 vertices"};
  EXPECT_EQ(r.warnings, expected);
}

TEST(VrmlReader, KeepsNonFiniteNumbersForTheAssemblyToDrop) {
  const ReadOutcome r = VrmlReader::read(
      kHeader +
      "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1e999 0 0,"
      " 0 1 0] } coordIndex [0 1 2] } }");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.meshes.size(), 1u);
  // 1e999 is beyond the range of double and must become infinity, not a malformed number. Element
  // 3 is the x of the second point.
  EXPECT_TRUE(std::isinf(r.meshes[0].positions[3]));
}

// text is the whole input, header included where there is one, so that a missing or wrong header
// can be a case too.
struct BrokenCase {
  const char* name;
  std::string text;
  const char* error;  // whole error line
};

class VrmlBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(VrmlBroken, GivesOneErrorAndNoMeshes) {
  const BrokenCase& c = GetParam();
  const ReadOutcome r = VrmlReader::read(c.text);
  EXPECT_EQ(r.error, c.error);
  // A failure leaves nothing half done: meshes and warnings gathered before the error must not
  // come back with it.
  EXPECT_TRUE(r.meshes.empty());
  EXPECT_TRUE(r.warnings.empty());
}

std::string nestedGroups(int depth) {
  std::string s = kHeader;
  for (int i = 0; i < depth; ++i) s += "Group { children [\n";
  for (int i = 0; i < depth; ++i) s += "] }\n";
  return s;
}

// Each level instances the one before twice: 2^levels copies of one triangle.
std::string doublingInstances(int levels) {
  std::string s = kHeader +
                  "DEF L0 Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0,"
                  " 1 0 0, 0 1 0] } coordIndex [0 1 2] } }\n";
  // The text grows by one line a level while the copies double, so a short input can ask for a
  // huge scene: at 40 levels the last Group alone stands for 2^40 triangles.
  for (int i = 1; i <= levels; ++i) {
    s += "DEF L" + std::to_string(i) + " Group { children [ USE L" + std::to_string(i - 1) +
         " USE L" + std::to_string(i - 1) + " ] }\n";
  }
  return s;
}

// Each level holds only the one before: instance depth grows while node nesting stays 1.
std::string chainedInstances(int levels) {
  // L0 is an empty Group, so no triangle or vertex limit can be reached before the one on depth.
  std::string s = kHeader + "DEF L0 Group { }\n";
  for (int i = 1; i <= levels; ++i) {
    s += "DEF L" + std::to_string(i) + " Group { children USE L" + std::to_string(i - 1) + " }\n";
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VrmlBroken,
    ::testing::Values(
        BrokenCase{"Empty", "", "not a VRML 2.0 file (no #VRML V2.0 header)"},
        BrokenCase{"NoHeader", "Group { }", "not a VRML 2.0 file (no #VRML V2.0 header)"},
        BrokenCase{"Version1", "#VRML V1.0 ascii\n", "VRML 1.0 is not supported, only VRML 2.0"},
        BrokenCase{"UnclosedBrace", kHeader + "Group { children [ Shape {\n geometry Box {\n",
                   "VRML line 4: unexpected end of file inside Box"},
        BrokenCase{"UnclosedKnownNode", kHeader + "Transform { translation 1 2 3\n",
                   "VRML line 3: unexpected end of file inside Transform"},
        BrokenCase{"MismatchedBracket", kHeader + "WorldInfo { info [ \"x\" } }",
                   "VRML line 2: unbalanced braces or brackets"},
        BrokenCase{"StrayCloseBrace", kHeader + "}\n", "VRML line 2: expected a node, found '}'"},
        BrokenCase{"UnterminatedString", kHeader + "\nWorldInfo { title \"abc }\n",
                   "VRML line 3: unterminated string"},
        BrokenCase{"MalformedNumber", kHeader + "Transform { translation 1 2.3.4 5 }",
                   "VRML line 2: malformed number '2.3.4'"},
        BrokenCase{"MissingNumber", kHeader + "Transform { translation 1 2 }",
                   "VRML line 2: expected a number"},
        BrokenCase{"HugeIndex", kHeader + "IndexedFaceSet { coordIndex [ 99999999999 ] }",
                   "VRML line 2: integer out of range"},
        BrokenCase{"BadPointCount", kHeader + "Coordinate { point [ 0 0 0\n 1 1 ] }",
                   "VRML line 2: point list length is not a multiple of 3"},
        BrokenCase{"BadBool", kHeader + "IndexedFaceSet { ccw yes }",
                   "VRML line 2: expected TRUE or FALSE"},
        BrokenCase{"DefWithoutNode", kHeader + "DEF A",
                   "VRML line 2: expected a node type after DEF A"},
        BrokenCase{"NodeWithoutBrace", kHeader + "Group children",
                   "VRML line 2: expected '{' after Group"},
        BrokenCase{"TooDeep", nestedGroups(200), "VRML line 130: nodes nested too deeply"},
        BrokenCase{"InstanceExplosion", doublingInstances(40), "VRML: too many node instances"},
        BrokenCase{"InstanceChainTooDeep", chainedInstances(300),
                   "VRML: instances nested too deeply"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VrmlReader, HonoursTheSizeLimit) {
  VrmlReader::Limits limits;
  limits.maxBytes = 24;
  // The header's 16 bytes and the 11 after it make 27, over the limit of 24; the trailing blanks
  // count. The shorter text below makes 16 + 7 = 23 and fits.
  EXPECT_EQ(VrmlReader::read(kHeader + "Group { }  ", limits).error, "VRML file too large");
  EXPECT_EQ(VrmlReader::read(kHeader + "Group{}", limits).error, "");
}

TEST(VrmlReader, HonoursTheTriangleAndVertexLimits) {
  VrmlReader::Limits limits;
  // Every level is also a root: 1 + 2 + ... + 512 = 1023 triangles for 9 levels.
  limits.maxTriangles = 1023;
  // A total equal to the limit is accepted. One level more adds 1024 triangles, 2047 in all, and
  // must fail.
  EXPECT_EQ(VrmlReader::read(doublingInstances(9), limits).error, "");
  EXPECT_EQ(VrmlReader::read(doublingInstances(10), limits).error, "VRML: too many triangles");
  // Back to the defaults, so that the triangle limit set above cannot fail first and hide the
  // vertex limit.
  limits = {};
  // Each copy of the triangle brings its own three vertices, even though all come from one
  // Coordinate, so 1023 copies need 3069.
  limits.maxVertices = 3 * 1023;
  EXPECT_EQ(VrmlReader::read(doublingInstances(9), limits).error, "");
  EXPECT_EQ(VrmlReader::read(doublingInstances(10), limits).error, "VRML: too many vertices");
}

TEST(VrmlReader, AcceptsAByteOrderMarkAndCommasAsBlanks) {
  // The three leading bytes are the UTF-8 byte order mark, which must not keep the header from
  // being recognised. The doubled comma stands for blank space and not for a missing number, so
  // the list still has nine values, and the braces and brackets need no blanks around them.
  const ReadOutcome r =
      VrmlReader::read("\xEF\xBB\xBF" + kHeader +
                       "Shape{geometry IndexedFaceSet{coord Coordinate{point[0,0,0,,1,0,0,0,1,0]}"
                       "coordIndex[0,1,2,-1]}}");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(triangleCount(r), 1u);
}

}  // namespace
