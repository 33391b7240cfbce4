/*
 * Checks the object that holds a hole configuration, a box, a transformation and three section
 * cuboids. Values go in through the update calls and come back through getters that fill a
 * reference or return a pointer to the held part. updateSectionConfig reads parallel lists of keys
 * and values to decide which sections to rebuild, and takes their geometry from a box corner and
 * size. The cuboids are owned, so the tests on the shared fixture count live representations to
 * see that each replacement, copy and destruction ends the right ones. Assignment, copy
 * construction and reset treat the parts differently, and each has its own test.
 */
#include "lightspecs/OPLightSpecs.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CuboidTestSupport.h"
#include "HoleTestSupport.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/kit/TAVUnicodeString.h"
#include "platform/math/TAVMathBox.h"
#include "platform/math/TAVMathTransformation.h"

namespace {

using lightspecs_test::Diameters;
using lightspecs_test::ExpectSameGeometry;
using lightspecs_test::HoleOfDiameter;
using lightspecs_test::LogEnd;
using lightspecs_test::MakeCuboid;
using D = std::vector<double>;

// Keys are matched exactly: another letter case, a trailing space or a missing underscore makes a
// different key, as the near-miss case shows.
const char* const kOx = "_SectionBoundingBoxOx";
const char* const kOy = "_SectionBoundingBoxOy";
const char* const kOz = "_SectionBoundingBoxOz";

// The lists are built as named objects by the callers, since updateSectionConfig takes modifiable
// references and these cannot bind to temporaries.
TAVListValTAVUnicodeString Strings(const std::vector<TAVUnicodeString>& items) {
  TAVListValTAVUnicodeString list;
  for (const TAVUnicodeString& item : items) list.Append(item);
  return list;
}

// The corner and edges one section should have. The edge along the section's own axis is zero, so
// the cuboid is flat.
struct ExpectedSection {
  TAVMathPointf corner;
  TAVMathVectorf edgeX, edgeY, edgeZ;
};

void ExpectSection(const TAV3DCuboidRep* cuboid, const ExpectedSection& expected) {
  // A failed ASSERT leaves only this helper; the calling test goes on with its next check.
  ASSERT_NE(cuboid, nullptr);
  EXPECT_EQ(cuboid->GetCorner(), expected.corner);
  EXPECT_EQ(cuboid->GetEdgeX(), expected.edgeX);
  EXPECT_EQ(cuboid->GetEdgeY(), expected.edgeY);
  EXPECT_EQ(cuboid->GetEdgeZ(), expected.edgeZ);
  EXPECT_EQ(cuboid->GetMode(), 2);
}

class OPLightSpecsTest : public lightspecs_test::LiveRepsTest {
 protected:
  // Builds all three sections of box corner c and size s.
  static void BuildAll(OPLightSpecs& specs, TAVMathPoint c, TAVMathPoint s) {
    // Each value has more than one character, which is what makes an entry count.
    TAVListValTAVUnicodeString keys = Strings({kOx, kOy, kOz});
    TAVListValTAVUnicodeString values = Strings({"yes", "yes", "yes"});
    specs.updateSectionConfig(keys, values, c, s);
  }
};

// The expected numbers come from a margin e = 0.05 * largest edge + 0.1 * smallest edge. For the
// size (10, 20, 40), e = 2 + 1 = 3. A section lies at the middle of its own axis and reaches e
// beyond the box on both sides of the other two. Ox therefore has its corner at (0 + 10 / 2, 0 -
// 3, 0 - 3) and edges 20 + 6 = 26 and 40 + 6 = 46.
TEST_F(OPLightSpecsTest, SectionsOfTheWorkedExample) {
  struct Case {
    const char* name;
    TAVMathPoint corner;
    TAVMathPoint size;
    ExpectedSection ox, oy, oz;
  };
  // The sizes put the largest and the smallest edge in different places, so code that took them
  // from fixed axes would fail. In the case beyond float precision e = 0.05 * 2 + 0.1 * 0 = 0.1,
  // and the Oy corner 16777216.9 rounds to 16777216, the nearest float.
  const Case cases[] = {
      {"corner at the origin",
       {0, 0, 0},
       {10, 20, 40},
       {{5, -3, -3}, {0, 0, 0}, {0, 26, 0}, {0, 0, 46}},
       {{-3, 10, -3}, {16, 0, 0}, {0, 0, 0}, {0, 0, 46}},
       {{-3, -3, 20}, {16, 0, 0}, {0, 26, 0}, {0, 0, 0}}},
      {"moved corner",
       {-10, 5, 100},
       {10, 20, 40},
       {{-5, 2, 97}, {0, 0, 0}, {0, 26, 0}, {0, 0, 46}},
       {{-13, 15, 97}, {16, 0, 0}, {0, 0, 0}, {0, 0, 46}},
       {{-13, 2, 120}, {16, 0, 0}, {0, 26, 0}, {0, 0, 0}}},
      // e = 0.05 * 40 + 0.1 * 4 = 2.4 (the smallest edge is not the first).
      {"smallest edge last",
       {0, 0, 0},
       {40, 20, 4},
       {{20, -2.4f, -2.4f}, {0, 0, 0}, {0, 24.8f, 0}, {0, 0, 8.8f}},
       {{-2.4f, 10, -2.4f}, {44.8f, 0, 0}, {0, 0, 0}, {0, 0, 8.8f}},
       {{-2.4f, -2.4f, 2}, {44.8f, 0, 0}, {0, 24.8f, 0}, {0, 0, 0}}},
      // e = 0.05 * 40 + 0.1 * 10 = 3 with the largest edge in the middle.
      {"largest edge in the middle",
       {0, 0, 0},
       {10, 40, 20},
       {{5, -3, -3}, {0, 0, 0}, {0, 46, 0}, {0, 0, 26}},
       {{-3, 20, -3}, {16, 0, 0}, {0, 0, 0}, {0, 0, 26}},
       {{-3, -3, 10}, {16, 0, 0}, {0, 46, 0}, {0, 0, 0}}},
      // e = 0.05 * 40 + 0.1 * 4 = 2.4 with the smallest edge in the middle.
      {"smallest edge in the middle",
       {0, 0, 0},
       {40, 4, 20},
       {{20, -2.4f, -2.4f}, {0, 0, 0}, {0, 8.8f, 0}, {0, 0, 24.8f}},
       {{-2.4f, 2, -2.4f}, {44.8f, 0, 0}, {0, 0, 0}, {0, 0, 24.8f}},
       {{-2.4f, -2.4f, 10}, {44.8f, 0, 0}, {0, 8.8f, 0}, {0, 0, 0}}},
      // 16777217 has no float; the middle 16777218 has one. Computed in double and converted
      // once, the Ox corner is 16777218; computed in float it would come out 16777216.
      {"corner beyond float precision",
       {16777217, 0, 0},
       {2, 0, 0},
       {{16777218, -0.1f, -0.1f}, {0, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}},
       {{16777216, 0, -0.1f}, {2.2f, 0, 0}, {0, 0, 0}, {0, 0, 0.2f}},
       {{16777216, -0.1f, 0}, {2.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0}}},
      {"empty box: margin 0, zero edges",
       {1, 2, 3},
       {0, 0, 0},
       {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case, so no section can be left over from the case before.
    OPLightSpecs specs;
    BuildAll(specs, c.corner, c.size);
    OPSectionConfig* sections = specs.getSectionConfig();
    ExpectSection(sections->getSectionOx(), c.ox);
    ExpectSection(sections->getSectionOy(), c.oy);
    ExpectSection(sections->getSectionOz(), c.oz);
  }
}

// Which sections a call replaces, starting from three marker cuboids.
TEST_F(OPLightSpecsTest, OnlyQualifyingEntriesReplaceTheirSection) {
  // One row: the two lists and, for each section, whether its marker must give way.
  struct Case {
    const char* name;
    std::vector<TAVUnicodeString> keys;
    std::vector<TAVUnicodeString> values;
    bool ox, oy, oz;  // replaced
  };
  // One character that takes two bytes in UTF-8: a length counted in bytes would wrongly let it
  // qualify.
  const TAVUnicodeString oneCharUtf8 = TAVUnicodeString::FromUtf8("\xC3\xA9");  // two bytes
  // An entry counts when the first occurrence of the key has a value at the same position with at
  // least two characters. What the value says does not matter: "ab" does as well as "yes". A
  // second occurrence is not looked at, so {"x", "long"} under the same key replaces nothing, and
  // a key past the end of the values is passed over.
  const Case cases[] = {
      {"no section key", {"_TriangleCount", "SDD_Signature"}, {"12", "1 2 3"}, false, false, false},
      {"no keys at all", {}, {}, false, false, false},
      {"all three", {kOx, kOy, kOz}, {"ab", "ab", "ab"}, true, true, true},
      {"empty value", {kOx}, {""}, false, false, false},
      {"one-character value", {kOx}, {"x"}, false, false, false},
      {"one character in two bytes", {kOx}, {oneCharUtf8}, false, false, false},
      {"two characters", {kOx}, {"xy"}, true, false, false},
      {"key at the last position", {"a", "b", kOz}, {"1", "2", "34"}, false, false, true},
      {"key beyond the values", {"a", kOy}, {"long enough"}, false, false, false},
      {"first occurrence short, second long", {kOx, kOx}, {"x", "long"}, false, false, false},
      {"first occurrence long, second short", {kOx, kOx}, {"long", "x"}, true, false, false},
      {"only Oy", {"x", kOy, "y"}, {"1", "yes", "2"}, false, true, false},
      {"near-miss key names",
       {"_SectionBoundingBoxox", "_SectionBoundingBoxOy ", "SectionBoundingBoxOz"},
       {"yes", "yes", "yes"},
       false,
       false,
       false},
      {"values longer than keys", {kOy}, {"yes", "more", "more"}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OPLightSpecs specs;
    OPSectionConfig* sections = specs.getSectionConfig();
    // The setters hand the markers over to the configuration, which ends them when they are
    // replaced or when specs goes.
    sections->setSectionOx(MakeCuboid(101.0f));
    sections->setSectionOy(MakeCuboid(102.0f));
    sections->setSectionOz(MakeCuboid(103.0f));
    // Taken after the markers are in place, so it is 3 and stays 3 however many of them are
    // replaced.
    const long live = Live();
    TAVListValTAVUnicodeString keys = Strings(c.keys);
    TAVListValTAVUnicodeString values = Strings(c.values);
    TAVMathPoint corner(0, 0, 0);
    TAVMathPoint size(10, 20, 40);
    specs.updateSectionConfig(keys, values, corner, size);
    // A replaced marker was destroyed and its successor made: the count of reps stays.
    EXPECT_EQ(Live(), live);
    // The x of the corner tells old from new. A rebuilt Ox sits at 0 + 10 / 2 = 5, a rebuilt Oy or
    // Oz at 0 - 3 = -3, and the markers at 101 to 103.
    EXPECT_EQ(sections->getSectionOx()->GetCorner().GetX(), c.ox ? 5.0f : 101.0f);
    EXPECT_EQ(sections->getSectionOy()->GetCorner().GetX(), c.oy ? -3.0f : 102.0f);
    EXPECT_EQ(sections->getSectionOz()->GetCorner().GetX(), c.oz ? -3.0f : 103.0f);
    // The lists are passed as modifiable references, but their lengths must come out as they went
    // in.
    EXPECT_EQ(keys.Size(), static_cast<int>(c.keys.size()));
    EXPECT_EQ(values.Size(), static_cast<int>(c.values.size()));
  }
}

TEST_F(OPLightSpecsTest, SectionsAreReplacedInTheOrderOxOyOz) {
  // The order of the axes is fixed, not the order of the keys in the list.
  std::vector<std::string> ends;
  // Declared after ends and so destroyed before it: a marker still held at the end of the test can
  // then log into a living vector.
  OPLightSpecs specs;
  OPSectionConfig* sections = specs.getSectionConfig();
  // The markers are set in the order Oz, Ox, Oy and the keys below come as Oz, Oy, Ox. Neither
  // agrees with the expected order, so code that followed either of them would fail.
  const std::pair<const char*, void (OPSectionConfig::*)(TAV3DCuboidRep*)> markers[] = {
      {"Oz", &OPSectionConfig::setSectionOz},
      {"Ox", &OPSectionConfig::setSectionOx},
      {"Oy", &OPSectionConfig::setSectionOy},
  };
  for (const auto& [name, set] : markers) {
    TAV3DCuboidRep* marker = MakeCuboid(100.0f);
    // The log entry is written when the marker is destroyed, so ends records the order of the
    // replacements.
    LogEnd(marker, ends, name);
    (sections->*set)(marker);
  }
  TAVListValTAVUnicodeString keys = Strings({kOz, kOy, kOx});
  TAVListValTAVUnicodeString values = Strings({"yes", "yes", "yes"});
  TAVMathPoint corner(0, 0, 0);
  TAVMathPoint size(10, 20, 40);
  specs.updateSectionConfig(keys, values, corner, size);
  EXPECT_EQ(ends, (std::vector<std::string>{"Ox", "Oy", "Oz"}));
  // The three markers are gone and their three successors are held.
  EXPECT_EQ(Live(), 3);
}

// Covers both ways an entry can fail to count on a new object: Ox has an empty value and Oy has no
// key at all. Only Oz is built, which the live count of 1 confirms.
TEST_F(OPLightSpecsTest, NoQualifyingEntryLeavesEmptySectionsEmpty) {
  OPLightSpecs specs;
  TAVListValTAVUnicodeString keys = Strings({kOx, kOz});
  TAVListValTAVUnicodeString values = Strings({"", "yes"});
  TAVMathPoint corner(0, 0, 0);
  TAVMathPoint size(1, 1, 1);
  specs.updateSectionConfig(keys, values, corner, size);
  EXPECT_EQ(specs.getSectionConfig()->getSectionOx(), nullptr);
  EXPECT_EQ(specs.getSectionConfig()->getSectionOy(), nullptr);
  EXPECT_NE(specs.getSectionConfig()->getSectionOz(), nullptr);
  EXPECT_EQ(Live(), 1);
}

TEST_F(OPLightSpecsTest, NullCuboidEmptiesTheSection) {
  // A NaN edge length makes the scene kit refuse the cuboid; the old one still ends.
  OPLightSpecs specs;
  BuildAll(specs, {0, 0, 0}, {10, 20, 40});
  EXPECT_EQ(Live(), 3);
  // Only the x size is NaN, yet all three sections must end up empty. Ox has no edge along x, but
  // its corner lies at 0 + NaN / 2, which is NaN too.
  BuildAll(specs, {0, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 20, 40});
  OPSectionConfig* sections = specs.getSectionConfig();
  EXPECT_EQ(sections->getSectionOx(), nullptr);
  EXPECT_EQ(sections->getSectionOy(), nullptr);
  EXPECT_EQ(sections->getSectionOz(), nullptr);
  // A refused cuboid must not leave the old one in its place: none of the first three survives.
  EXPECT_EQ(Live(), 0);
}

TEST_F(OPLightSpecsTest, BuildingTwiceEndsTheFirstCuboidsOnce) {
  {
    // The inner scope ends specs before the last count, which then covers the second set of
    // cuboids as well.
    OPLightSpecs specs;
    BuildAll(specs, {0, 0, 0}, {10, 20, 40});
    EXPECT_EQ(Live(), 3);
    BuildAll(specs, {0, 0, 0}, {10, 20, 40});
    // Still 3 and not 6: each new cuboid takes the place of an old one, which is destroyed.
    EXPECT_EQ(Live(), 3);
    ExpectSection(specs.getSectionConfig()->getSectionOy(),
                  {{-3, 10, -3}, {16, 0, 0}, {0, 0, 0}, {0, 0, 46}});
  }
  EXPECT_EQ(Live(), 0);
}

// The exported signatures the application links against: no operation is const, every reference
// parameter but the assignment's source is modifiable, and the transformation's two operations
// are spelled "Repostion".
TEST(OPLightSpecsShape, DeclaredSignatures) {
  using S = OPLightSpecs;
  static_assert(!std::is_polymorphic_v<S>);
  static_assert(std::is_same_v<decltype(&S::getBB), void (S::*)(TAVMathBox&)>);
  static_assert(std::is_same_v<decltype(&S::updateBB), void (S::*)(TAVMathBox&)>);
  static_assert(
      std::is_same_v<decltype(&S::getRepostionMatrix), void (S::*)(TAVMathTransformation&)>);
  static_assert(
      std::is_same_v<decltype(&S::updateRepostionMatrix), void (S::*)(TAVMathTransformation&)>);
  // The hole configuration comes back as pointer to const, while OPHoleConfig::getHoleList is not
  // a const member. That is why the tests cast the const away to read the holes.
  static_assert(std::is_same_v<decltype(&S::getHoleConfig), const OPHoleConfig* (S::*)()>);
  static_assert(std::is_same_v<decltype(&S::updateHoleConfig), void (S::*)(OPHoleConfig&)>);
  static_assert(std::is_same_v<decltype(&S::getSectionConfig), OPSectionConfig* (S::*)()>);
  static_assert(std::is_same_v<decltype(&S::reset), void (S::*)()>);
  static_assert(std::is_same_v<decltype(&S::updateSectionConfig),
                               void (S::*)(TAVListValTAVUnicodeString&, TAVListValTAVUnicodeString&,
                                           TAVMathPoint&, TAVMathPoint&)>);
}

TEST_F(OPLightSpecsTest, NewObjectHoldsDefaults) {
  // With no virtual destructor, an object of a derived class must not be deleted through a pointer
  // to OPLightSpecs.
  static_assert(!std::has_virtual_destructor_v<OPLightSpecs>);
  static_assert(
      std::is_same_v<decltype(std::declval<OPLightSpecs&>() = std::declval<const OPLightSpecs&>()),
                     void>);
  OPLightSpecs specs;
  // Starts from something other than the default, as the box below does, so a getter that left its
  // argument alone would be noticed.
  TAVMathTransformation matrix = TAVMathTransformation::Scaling(3.0);
  specs.getRepostionMatrix(matrix);
  EXPECT_EQ(matrix, TAVMathTransformation());
  TAVMathBox box(TAVMathPoint(1, 1, 1), TAVMathPoint(2, 2, 2), 1);
  specs.getBB(box);
  EXPECT_EQ(box, TAVMathBox());
  EXPECT_EQ(const_cast<OPHoleConfig*>(specs.getHoleConfig())->getHoleList()->Size(), 0);
  EXPECT_EQ(specs.getSectionConfig()->getSectionOx(), nullptr);
  EXPECT_EQ(specs.getSectionConfig()->getSectionOy(), nullptr);
  EXPECT_EQ(specs.getSectionConfig()->getSectionOz(), nullptr);
}

// Each argument is overwritten or emptied right after the update call; the value read back must
// still be the one passed in.
TEST_F(OPLightSpecsTest, GettersAndUpdatersCopyValues) {
  OPLightSpecs specs;
  TAVMathBox box(TAVMathPoint(-1, -2, -3), TAVMathPoint(4, 5, 6), 1);
  specs.updateBB(box);
  box = TAVMathBox();
  TAVMathBox read;
  specs.getBB(read);
  EXPECT_EQ(read, TAVMathBox(TAVMathPoint(-1, -2, -3), TAVMathPoint(4, 5, 6), 1));

  TAVMathTransformation matrix = TAVMathTransformation::Translation(TAVMathVector(1, 2, 3));
  specs.updateRepostionMatrix(matrix);
  matrix = TAVMathTransformation();
  TAVMathTransformation readMatrix;
  specs.getRepostionMatrix(readMatrix);
  EXPECT_EQ(readMatrix, TAVMathTransformation::Translation(TAVMathVector(1, 2, 3)));

  // Kept to show that updateHoleConfig copies into the configuration already held: a pointer taken
  // earlier stays valid and sees the new holes.
  const OPHoleConfig* own = specs.getHoleConfig();
  OPHoleConfig holes;
  holes.getHoleList()->Append(HoleOfDiameter(4.0, 2));
  specs.updateHoleConfig(holes);
  holes.reset();
  EXPECT_EQ(specs.getHoleConfig(), own);
  TAVListValPLMHoleSpec* list = const_cast<OPHoleConfig*>(own)->getHoleList();
  EXPECT_EQ(Diameters(*list), D({4}));
  EXPECT_EQ((*list)[1].getNumberOfInstanceCount(), 2);

  OPSectionConfig* sections = specs.getSectionConfig();
  // Ownership passes with the call, so the test does not destroy this cuboid; specs does when it
  // ends.
  sections->setSectionOy(MakeCuboid(1.0f));
  EXPECT_EQ(specs.getSectionConfig(), sections);
  EXPECT_EQ(Live(), 1);
}

// Fills an object with holes, a box, a transformation and sections, all told apart by tag.
void Fill(OPLightSpecs& specs, double tag) {
  // The holes get the diameters tag and tag + 1, with instance counts 1 and 2.
  OPHoleConfig holes;
  holes.getHoleList()->Append(HoleOfDiameter(tag, 1));
  holes.getHoleList()->Append(HoleOfDiameter(tag + 1.0, 2));
  specs.updateHoleConfig(holes);
  TAVMathBox box(TAVMathPoint(tag, tag, tag), TAVMathPoint(tag + 1, tag + 1, tag + 1), 1);
  specs.updateBB(box);
  TAVMathTransformation matrix = TAVMathTransformation::Scaling(tag);
  specs.updateRepostionMatrix(matrix);
  // Oy is left out on purpose, so a filled object holds two cuboids and has one empty section for
  // the copy tests. Ox lands at x = tag + 5.
  TAVListValTAVUnicodeString keys = Strings({kOx, kOz});
  TAVListValTAVUnicodeString values = Strings({"yes", "yes"});
  TAVMathPoint corner(tag, 0, 0);
  TAVMathPoint size(10, 20, 40);
  specs.updateSectionConfig(keys, values, corner, size);
}

std::vector<double> HoleDiameters(OPLightSpecs& specs) {
  // The cast is allowed because the configuration belongs to an object that is not const, and the
  // list is only read.
  return Diameters(*const_cast<OPHoleConfig*>(specs.getHoleConfig())->getHoleList());
}

TAVMathTransformation Matrix(OPLightSpecs& specs) {
  TAVMathTransformation matrix;
  specs.getRepostionMatrix(matrix);
  return matrix;
}

TAVMathBox BoxOf(OPLightSpecs& specs) {
  TAVMathBox box;
  specs.getBB(box);
  return box;
}

// The transformation is the one part assignment leaves as it was in the target; the copy
// constructor, tested further down, takes it along.
TEST_F(OPLightSpecsTest, AssignmentCopiesAllButTheTransformation) {
  {
    // Held by pointer so that the source can be destroyed while the target lives on.
    auto source = std::make_unique<OPLightSpecs>();
    Fill(*source, 5.0);
    OPLightSpecs target;
    Fill(target, 50.0);
    // Gives the target an Oy that the source lacks, which assignment must end and not keep. The
    // count below is 2 from each Fill plus this one.
    target.getSectionConfig()->setSectionOy(MakeCuboid(9.0f));
    EXPECT_EQ(Live(), 5);

    target = *source;
    EXPECT_EQ(HoleDiameters(target), D({5, 6}));
    EXPECT_EQ(BoxOf(target), BoxOf(*source));
    // The target was filled with 50 and keeps that scaling, though everything else now comes from
    // the object filled with 5.
    EXPECT_EQ(Matrix(target), TAVMathTransformation::Scaling(50.0));
    OPSectionConfig* mine = target.getSectionConfig();
    OPSectionConfig* theirs = source->getSectionConfig();
    EXPECT_NE(mine->getSectionOx(), theirs->getSectionOx());
    ExpectSameGeometry(mine->getSectionOx(), theirs->getSectionOx());
    EXPECT_EQ(mine->getSectionOy(), nullptr);
    ExpectSameGeometry(mine->getSectionOz(), theirs->getSectionOz());
    // Two cuboids in the source and two copies in the target; the target's former three are
    // destroyed.
    EXPECT_EQ(Live(), 4);
    // The source is unchanged.
    EXPECT_EQ(HoleDiameters(*source), D({5, 6}));
    EXPECT_EQ(Matrix(*source), TAVMathTransformation::Scaling(5.0));

    // This is the reset of unique_ptr, which destroys the whole source object. OPLightSpecs::reset
    // would leave its cuboids alive and prove nothing about sharing.
    source.reset();
    EXPECT_EQ(Live(), 2);
    EXPECT_EQ(mine->getSectionOx()->GetCorner().GetX(), 10.0f);  // 5 + 10 / 2

    // And back the other way, into a fresh object.
    OPLightSpecs back;
    back = target;
    EXPECT_EQ(Live(), 4);
    EXPECT_EQ(HoleDiameters(back), D({5, 6}));
  }
  EXPECT_EQ(Live(), 0);
}

TEST_F(OPLightSpecsTest, SelfAssignmentChangesNothing) {
  OPLightSpecs specs;
  Fill(specs, 5.0);
  // The address is compared afterwards, not just the geometry: self-assignment must keep the very
  // same cuboid and not rebuild it.
  const TAV3DCuboidRep* ox = specs.getSectionConfig()->getSectionOx();
  const TAVMathBox box = BoxOf(specs);
  OPLightSpecs& self = specs;
  specs = self;
  EXPECT_EQ(HoleDiameters(specs), D({5, 6}));
  EXPECT_EQ(BoxOf(specs), box);
  EXPECT_EQ(Matrix(specs), TAVMathTransformation::Scaling(5.0));
  EXPECT_EQ(specs.getSectionConfig()->getSectionOx(), ox);
  EXPECT_EQ(Live(), 2);
}

// Unlike assignment, copy construction carries the transformation over: the copy has Scaling(5).
TEST_F(OPLightSpecsTest, CopyConstructionCopiesEverythingWithOwnCuboids) {
  auto source = std::make_unique<OPLightSpecs>();
  Fill(*source, 5.0);
  OPLightSpecs copy(*source);
  EXPECT_EQ(HoleDiameters(copy), D({5, 6}));
  EXPECT_EQ(BoxOf(copy), BoxOf(*source));
  EXPECT_EQ(Matrix(copy), TAVMathTransformation::Scaling(5.0));
  // Different addresses mean each object destroys its own cuboid; a shared one would be destroyed
  // twice.
  EXPECT_NE(copy.getSectionConfig()->getSectionOx(), source->getSectionConfig()->getSectionOx());
  EXPECT_EQ(Live(), 4);
  source.reset();
  EXPECT_EQ(Live(), 2);
  // Filled with tag 5, so the box corner is (5, 0, 0). Oz starts at 5 - 3 = 2 in x and lies at 0 +
  // 40 / 2 = 20 in z, and can still be read after the source has gone.
  ExpectSection(copy.getSectionConfig()->getSectionOz(),
                {{2, -3, 20}, {16, 0, 0}, {0, 26, 0}, {0, 0, 0}});
}

// Reset does not bring back a new object: the transformation and both cuboids stay, and Ox is even
// the same object. A caller who wants the sections gone has to clear them through
// getSectionConfig.
TEST_F(OPLightSpecsTest, ResetEmptiesHolesAndBoxOnly) {
  OPLightSpecs specs;
  Fill(specs, 5.0);
  const TAV3DCuboidRep* ox = specs.getSectionConfig()->getSectionOx();
  specs.reset();
  EXPECT_EQ(HoleDiameters(specs), D({}));
  EXPECT_EQ(BoxOf(specs), TAVMathBox());
  EXPECT_EQ(Matrix(specs), TAVMathTransformation::Scaling(5.0));
  EXPECT_EQ(specs.getSectionConfig()->getSectionOx(), ox);
  EXPECT_EQ(Live(), 2);
}

TEST_F(OPLightSpecsTest, DestructionEndsTheSectionCuboids) {
  {
    OPLightSpecs specs;
    Fill(specs, 1.0);
    // Fills the one section Fill leaves empty, so the destructor has a cuboid to end on each axis.
    specs.getSectionConfig()->setSectionOy(MakeCuboid(2.0f));
    EXPECT_EQ(Live(), 3);
  }
  EXPECT_EQ(Live(), 0);
}

}  // namespace
