// Light descriptions of STEP parts written by the tests with Open CASCADE, whose holes are known
// exactly: a plate with a pattern of through holes and a boss, a block with blind, drilled and
// counterbored holes, and assemblies of placed plates. Meshes and bad files at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "StepParts.h"
#include "lightspecs/PLMHoleSpec.h"
#include "platform/scene/TAV3DCuboidRep.h"
#include "support/TempDir.h"
#include "tools/lightspecs/PartLightSpecs.h"

using varnex::testing::TempDir;

namespace {

using varnex::lightspecs::HoleKind;
using varnex::lightspecs::PartLightSpecs;
using varnex::lightspecs::PartLightSpecsResult;

// Plain arrays and numbers, so that a test can write an expected hole as one braced list. The
// order of the fields is therefore part of the contract: origin, direction, diameter, depth,
// through, instances.
struct Hole {
  double origin[3];
  double direction[3];
  double diameter;
  double depth;
  bool through;
  int instances;
};

// The result's hole records, ordered by diameter, then origin, so that tests need not know the
// order in which the file's faces come.
std::vector<Hole> holesOf(PartLightSpecsResult& r) {
  std::vector<Hole> out;
  TAVListValPLMHoleSpec& list = *r.holes.config.getHoleList();
  // The hole list counts from 1 while the through flags are a plain vector from 0, so record p
  // belongs with flag p - 1.
  for (int p = 1; p <= list.Size(); ++p) {
    PLMHoleSpec& h = list[p];
    out.push_back({{h.origin.GetX(), h.origin.GetY(), h.origin.GetZ()},
                   {h.direction.GetX(), h.direction.GetY(), h.direction.GetZ()},
                   h.diameter,
                   h.depth,
                   r.holes.through[static_cast<std::size_t>(p - 1)],
                   h.getNumberOfInstanceCount()});
  }
  // The direction and depth are not part of the key. In the block, the two holes of diameter 5 are
  // told apart by x: the one at 10 comes before the one at 50.
  std::sort(out.begin(), out.end(), [](const Hole& a, const Hole& b) {
    return std::tie(a.diameter, a.origin[0], a.origin[1], a.origin[2]) <
           std::tie(b.diameter, b.origin[0], b.origin[1], b.origin[2]);
  });
  return out;
}

// The expected holes must already stand in the order holesOf gives, since they are compared index
// by index.
void expectHoles(PartLightSpecsResult& r, const std::vector<Hole>& expected) {
  const std::vector<Hole> got = holesOf(r);
  // A failed ASSERT leaves only this helper, not the test that called it. It is needed here
  // because the loop indexes both lists with one counter.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("hole " + std::to_string(i) + " of diameter " + std::to_string(got[i].diameter));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[i].origin[k], expected[i].origin[k], 1e-6);
      EXPECT_NEAR(got[i].direction[k], expected[i].direction[k], 1e-9);
    }
    EXPECT_NEAR(got[i].diameter, expected[i].diameter, 1e-6);
    EXPECT_NEAR(got[i].depth, expected[i].depth, 1e-6);
    EXPECT_EQ(got[i].through, expected[i].through);
    EXPECT_EQ(got[i].instances, expected[i].instances);
  }
}

// Unlike expectHoles this sorts nothing, so the order in which the result lists its kinds is
// checked too. Through kinds are expected with depth 0, whatever the length of their holes.
void expectKinds(const PartLightSpecsResult& r, const std::vector<HoleKind>& expected) {
  ASSERT_EQ(r.holes.kinds.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("kind " + std::to_string(i));
    EXPECT_NEAR(r.holes.kinds[i].diameter, expected[i].diameter, 1e-6);
    EXPECT_EQ(r.holes.kinds[i].through, expected[i].through);
    EXPECT_NEAR(r.holes.kinds[i].depth, expected[i].depth, 1e-6);
    EXPECT_EQ(r.holes.kinds[i].count, expected[i].count);
  }
}

// The caller picks the tolerance: 1e-6 for boxes of exact geometry, 1e-4 for the box of a mesh.
void expectBox(const TAVMathBox& box, TAVMathPoint low, TAVMathPoint high, double tolerance) {
  for (auto [got, want] : {std::pair{box.GetLow(), low}, std::pair{box.GetHigh(), high}}) {
    EXPECT_NEAR(got.GetX(), want.GetX(), tolerance);
    EXPECT_NEAR(got.GetY(), want.GetY(), tolerance);
    EXPECT_NEAR(got.GetZ(), want.GetZ(), tolerance);
  }
}

// Compares the corner and, of each edge vector, only the component along its own axis. An expected
// edge of 0 means that the cuboid is flat across that axis, as a section plane is.
void expectCuboid(const TAV3DCuboidRep* c, float cx, float cy, float cz, float ex, float ey,
                  float ez) {
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c->GetCorner().GetX(), cx, 1e-4);
  EXPECT_NEAR(c->GetCorner().GetY(), cy, 1e-4);
  EXPECT_NEAR(c->GetCorner().GetZ(), cz, 1e-4);
  EXPECT_NEAR(c->GetEdgeX().GetX(), ex, 1e-4);
  EXPECT_NEAR(c->GetEdgeY().GetY(), ey, 1e-4);
  EXPECT_NEAR(c->GetEdgeZ().GetZ(), ez, 1e-4);
}

// GoogleTest constructs the fixture anew for every test, so each one gets its own dir.
class PartLightSpecsTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(PartLightSpecsTest, PlatePatternGivesSixThroughHolesOfOneKindAndNotTheBoss) {
  const std::string path = dir.File("plate.step");
  step_parts::writePlate(path);
  PartLightSpecsResult r = PartLightSpecs::describe(path);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.brep);
  EXPECT_TRUE(r.warnings.empty());
  std::vector<Hole> expected;
  // With one diameter for all, the order is by x and then y, which is why x is the outer loop.
  // Each hole starts on the top face z = 10 and runs 10 down to z = 0.
  for (double x : {20.0, 50.0, 80.0}) {
    for (double y : {15.0, 45.0}) expected.push_back({{x, y, 10}, {0, 0, -1}, 6.6, 10, true, 1});
  }
  expectHoles(r, expected);
  // Six records of equal diameter fold into one kind with count 6. A 12 mm entry here or above
  // would mean that the boss was taken for a hole.
  expectKinds(r, {{6.6, true, 0.0, 6}});

  // The exact geometry's box, the boss's top included.
  TAVMathBox box;
  r.specs.getBB(box);
  expectBox(box, {0, 0, 0}, {100, 60, 14}, 1e-6);
  // Holes along z: every origin's square at radius + 1 across the axis, and the first hole's
  // length along it.
  ASSERT_TRUE(r.hasHoleBox);
  // 6.6 / 2 + 1 = 4.3, so the box runs from 15.7 to 84.3 in x and from 10.7 to 49.3 in y.
  expectBox(r.holeBox, {20 - 4.3, 15 - 4.3, 0}, {80 + 4.3, 45 + 4.3, 10}, 1e-6);

  TAVMathTransformation matrix;
  r.specs.getRepostionMatrix(matrix);
  EXPECT_TRUE(matrix.IsIdentity());
}

TEST_F(PartLightSpecsTest, LooseFacesAreSewnIntoTheSolidBeforeHolesAreLookedFor) {
  // The same holes as for the solid plate: sewing must leave no trace in the result.
  std::vector<Hole> plateHoles;
  for (double x : {20.0, 50.0, 80.0}) {
    for (double y : {15.0, 45.0}) plateHoles.push_back({{x, y, 10}, {0, 0, -1}, 6.6, 10, true, 1});
  }
  struct Case {
    const char* name;
    int dropFace;  // a face left out: the rest cannot close into a solid
    std::vector<Hole> holes;
    bool looseWarning;
  };
  // With face 0 gone, no holes at all are expected, not merely fewer, because holes are reported
  // only for a closed solid. The description itself still succeeds and a warning tells of the
  // loose faces.
  const std::vector<Case> cases = {
      {"all faces", -1, plateHoles, false},
      {"one face missing", 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string("loose-") + std::to_string(c.dropFace) + ".step");
    step_parts::writeLoosePlate(path, c.dropFace);
    PartLightSpecsResult r = PartLightSpecs::describe(path);
    ASSERT_TRUE(r.ok()) << r.error;
    expectHoles(r, c.holes);
    // Looks through all warnings for a part of the text, so other warnings or a change in the rest
    // of the wording do not matter.
    const bool warned = std::any_of(r.warnings.begin(), r.warnings.end(), [](const auto& w) {
      return w.find("belong to no solid") != std::string::npos;
    });
    EXPECT_EQ(warned, c.looseWarning);
  }
}

TEST_F(PartLightSpecsTest, IgesFlangeOfLooseFacesGivesTheHolesOfItsStepTwin) {
  PartLightSpecsResult step =
      PartLightSpecs::describe(std::string(VARNEX_SAMPLES_DIR) + "/flange.step");
  PartLightSpecsResult iges =
      PartLightSpecs::describe(std::string(VARNEX_SAMPLES_DIR) + "/flange.igs");
  ASSERT_TRUE(step.ok()) << step.error;
  ASSERT_TRUE(iges.ok()) << iges.error;
  const std::vector<Hole> expected = holesOf(step);
  // The expected holes come from the other file and not from constants, so without this check two
  // empty results would agree and the test would pass.
  ASSERT_FALSE(expected.empty());
  expectHoles(iges, expected);
  EXPECT_TRUE(iges.warnings.empty());
  expectKinds(iges, step.holes.kinds);
}

TEST_F(PartLightSpecsTest, SectionsCrossTheMiddleOfThePartsBoxWithTheirEntries) {
  const std::string path = dir.File("plate.step");
  step_parts::writePlate(path);
  PartLightSpecsResult r = PartLightSpecs::describe(path);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.sectionKeys.Size(), 3);
  ASSERT_EQ(r.sectionValues.Size(), 3);
  const char* keys[] = {"_SectionBoundingBoxOx", "_SectionBoundingBoxOy", "_SectionBoundingBoxOz"};
  // The middle of the box 100 x 60 x 14, written with four decimals: 100 / 2 = 50, 60 / 2 = 30 and
  // 14 / 2 = 7, where the 14 includes the boss.
  const char* values[] = {"x=50.0000", "y=30.0000", "z=7.0000"};
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(r.sectionKeys[a + 1].ToUtf8(), keys[a]);
    EXPECT_EQ(r.sectionValues[a + 1].ToUtf8(), values[a]);
  }
  // Box 100 x 60 x 14: margin 0.05 * 100 + 0.1 * 14 = 6.4 on each side.
  OPSectionConfig* sections = r.specs.getSectionConfig();
  // Each edge is the box's length plus the margin on both sides: 100 + 12.8 = 112.8, 60 + 12.8 =
  // 72.8 and 14 + 12.8 = 26.8. The edge across the section is 0, and there the corner holds the
  // middle instead of -6.4.
  expectCuboid(sections->getSectionOx(), 50, -6.4f, -6.4f, 0, 72.8f, 26.8f);
  expectCuboid(sections->getSectionOy(), -6.4f, 30, -6.4f, 112.8f, 0, 26.8f);
  expectCuboid(sections->getSectionOz(), -6.4f, -6.4f, 7, 112.8f, 72.8f, 0);
}

TEST_F(PartLightSpecsTest, BlockGivesBlindDrilledCounterboredAndSideHoles) {
  const std::string path = dir.File("block.step");
  step_parts::writeBlock(path);
  PartLightSpecsResult r = PartLightSpecs::describe(path);
  ASSERT_TRUE(r.ok()) << r.error;
  // A counterbore gives two records, one for each cylinder. At (25, 35) the 11 mm one is blind and
  // 6 deep from z = 30, and the 6.6 mm one is through and 30 - 6 = 24 deep from z = 24. From below
  // at (50, 40) the through part starts at z = 5 and is 30 - 5 = 25 deep.
  expectHoles(r, {
                     {{0, 25, 15}, {1, 0, 0}, 3.0, 10, false, 1},
                     // The drill point's cone is not part of the depth.
                     {{45, 10, 30}, {0, 0, -1}, 4.0, 8, false, 1},
                     {{10, 10, 30}, {0, 0, -1}, 5.0, 12, false, 1},
                     // A through hole under a counterbore starts at the counterbore's bottom,
                     // also when the counterbore is on the underside.
                     {{50, 40, 5}, {0, 0, 1}, 5.0, 25, true, 1},
                     {{25, 35, 24}, {0, 0, -1}, 6.6, 24, true, 1},
                     {{50, 40, 0}, {0, 0, 1}, 10.0, 5, false, 1},
                     {{25, 35, 30}, {0, 0, -1}, 11.0, 6, false, 1},
                 });
  // Diameter alone does not make a kind: the two 5 mm holes stay apart because one is blind. The
  // blind one is expected first.
  expectKinds(r, {{3.0, false, 10, 1},
                  {4.0, false, 8, 1},
                  {5.0, false, 12, 1},
                  {5.0, true, 0, 1},
                  {6.6, true, 0, 1},
                  {10.0, false, 5, 1},
                  {11.0, false, 6, 1}});
}

// The turn takes (x, y, z) to (x, -z, y) and the move adds 50 to z, so the point (10, 10, 0) of
// the second plate lands at (10, 0, 60). The end where a hole starts is chosen after placement:
// carried over from the plate's own frame, the start would be at y = -5 and the direction +y.
TEST_F(PartLightSpecsTest, AssemblyPlacementsMoveTheHolesAndTheBox) {
  const std::string path = dir.File("assembly.step");
  step_parts::writeAssembly(path);
  PartLightSpecsResult r = PartLightSpecs::describe(path);
  ASSERT_TRUE(r.ok()) << r.error;
  // The turned plate's holes run along y from its face at y = 0 down to y = -5, at z = 60.
  expectHoles(r, {
                     {{10, 0, 60}, {0, -1, 0}, 4.0, 5, true, 1},
                     {{10, 10, 5}, {0, 0, -1}, 4.0, 5, true, 1},
                     {{30, 0, 60}, {0, -1, 0}, 4.0, 5, true, 1},
                     {{30, 10, 5}, {0, 0, -1}, 4.0, 5, true, 1},
                 });
  // Direction and placement do not separate kinds, so the upright and the turned plate share one.
  expectKinds(r, {{4.0, true, 0, 4}});
  TAVMathBox box;
  r.specs.getBB(box);
  // The turned plate fills y from -5 to 0 and z from 50 to 70, which sets the low y and the high
  // z. The first plate sets the high y of 20 and the low z of 0.
  expectBox(box, {0, -5, 0}, {40, 20, 70}, 1e-6);
}

TEST_F(PartLightSpecsTest, CoincidentCopiesAreCountedOnOneRecordPerPosition) {
  const std::string path = dir.File("twice.step");
  step_parts::writeAssembly(path, /*coincident=*/true);
  PartLightSpecsResult r = PartLightSpecs::describe(path);
  ASSERT_TRUE(r.ok()) << r.error;
  // Both plates put a hole at each position, so there are two records of two instances each, not
  // four records.
  expectHoles(r, {
                     {{10, 10, 5}, {0, 0, -1}, 4.0, 5, true, 2},
                     {{30, 10, 5}, {0, 0, -1}, 4.0, 5, true, 2},
                 });
  // The count of a kind adds up instances, not records: 2 + 2 = 4.
  expectKinds(r, {{4.0, true, 0, 4}});
}

TEST_F(PartLightSpecsTest, SameFileGivesTheSameDescriptionEveryTime) {
  const std::string path = dir.File("block.step");
  step_parts::writeBlock(path);
  PartLightSpecsResult a = PartLightSpecs::describe(path);
  PartLightSpecsResult b = PartLightSpecs::describe(path);
  ASSERT_TRUE(a.ok()) << a.error;
  EXPECT_TRUE(*a.holes.config.getHoleList() == *b.holes.config.getHoleList());
  // Record order too, not only the set.
  for (int p = 1; p <= a.holes.config.getHoleList()->Size(); ++p) {
    // Origins are enough to show the order, since no two of the block's seven holes share one.
    EXPECT_EQ((*a.holes.config.getHoleList())[p].origin, (*b.holes.config.getHoleList())[p].origin);
  }
}

// A mesh is a valid input that lacks exact faces, so the result is ok with brep false, and a
// warning says that holes were not searched.
TEST_F(PartLightSpecsTest, MeshGivesNoHolesButTheBoxAndSections) {
  PartLightSpecsResult r =
      PartLightSpecs::describe(std::string(VARNEX_SAMPLES_DIR) + "/bracket.stl");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_FALSE(r.brep);
  EXPECT_EQ(r.holes.config.getHoleList()->Size(), 0);
  EXPECT_FALSE(r.hasHoleBox);
  // Must stop the test on failure, because back() on an empty vector is undefined.
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_NE(r.warnings.back().find("not looked for"), std::string::npos);
  TAVMathBox box;
  r.specs.getBB(box);
  expectBox(box, {0, 0, 0}, {60, 40, 50}, 1e-4);
  OPSectionConfig* sections = r.specs.getSectionConfig();
  EXPECT_NE(sections->getSectionOx(), nullptr);
  EXPECT_NE(sections->getSectionOy(), nullptr);
  EXPECT_NE(sections->getSectionOz(), nullptr);
}

TEST_F(PartLightSpecsTest, BadFilesGiveAnErrorAndNoDescription) {
  // Empty bytes mean that no file is written, so a file of zero bytes needs the marker
  // "__empty__". The count in the STL is little-endian, 0xe8 + 3 * 256 = 1000, and its string is
  // given a length because the zero bytes would otherwise end it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.step", ""},
      {"empty.step", "__empty__"},
      {"garbage.step", "ISO-10303-21;\nHEADER;\nthis is not STEP\n"},
      {"no-data.step", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"},
      // A binary STL whose header promises 1000 triangles and holds none.
      {"truncated.stl", std::string(80, 'x') + std::string("\xe8\x03\x00\x00", 4)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::string path = dir.File(name);
    if (!bytes.empty()) path = dir.Write(name, bytes == "__empty__" ? "" : bytes);
    PartLightSpecsResult r = PartLightSpecs::describe(path);
    EXPECT_FALSE(r.ok());
    // An error must fit on one line, and a failed description carries no warnings beside it.
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
    EXPECT_TRUE(r.warnings.empty());
  }
  // A path that exists but is a directory must fail like a bad file.
  PartLightSpecsResult d = PartLightSpecs::describe(dir.Path());
  EXPECT_FALSE(d.ok());
}

}  // namespace
