/*
 * Checks a hole configuration as an owner of a list of hole records: how it computes a bounding
 * box from them and how copies stay independent. Tests fill the list through the pointer
 * getHoleList returns, then call updateBB or copy the object and read the list back. The box cases
 * are a table run against a fresh configuration each. List positions count from 1. The copy tests
 * change one side afterwards and look at the other, which shows sharing that a plain comparison
 * would miss.
 */
#include "lightspecs/OPHoleConfig.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "HoleTestSupport.h"
#include "platform/math/TAVMathBox.h"

namespace {

using lightspecs_test::Diameters;
using lightspecs_test::HoleOfDiameter;
using lightspecs_test::ListOf;
using lightspecs_test::MakeHole;
using D = std::vector<double>;

// Compares unequal to everything, zero included, so a NaN direction component fails a test for
// zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Appending through the returned pointer works only because getHoleList gives the configuration's
// own list and not a copy of it.
OPHoleConfig ConfigOf(const std::vector<PLMHoleSpec>& holes) {
  OPHoleConfig config;
  for (const PLMHoleSpec& hole : holes) config.getHoleList()->Append(hole);
  return config;
}

TAVMathBox Box(TAVMathPoint low, TAVMathPoint high) {
  return TAVMathBox(low, high, 1);
}

// Runs from the origin along +z to (0, 0, 20). Across the axis the expected box reaches diameter /
// 2 + 1 = 6 each way.
const PLMHoleSpec kDownZ = MakeHole({0, 0, 0}, {0, 0, 1}, 10.0, 20.0);

// The exported signatures the application links against: no operation is const.
TEST(OPHoleConfigShape, DeclaredSignatures) {
  using C = OPHoleConfig;
  // These are checked while compiling; at run time the test has nothing left to do.
  static_assert(!std::is_polymorphic_v<C>);
  static_assert(std::is_same_v<decltype(&C::getHoleList), TAVListValPLMHoleSpec* (C::*)()>);
  static_assert(std::is_same_v<decltype(&C::reset), void (C::*)()>);
  static_assert(std::is_same_v<decltype(&C::setHoleList), void (C::*)(TAVListValPLMHoleSpec&)>);
  static_assert(std::is_same_v<decltype(&C::updateBB), void (C::*)(TAVMathBox&)>);
  // Assignment returns void, so a = b = c does not compile.
  static_assert(std::is_same_v<decltype(std::declval<C&>() = std::declval<const C&>()), void>);
}

// One row: the holes, the box handed to updateBB, and the corners expected afterwards.
struct BoxCase {
  const char* name;
  std::vector<PLMHoleSpec> holes;
  TAVMathBox given;
  TAVMathPoint low;
  TAVMathPoint high;
};

// The expected corners follow from two steps. The first hole gives the box from its origin to
// origin + depth * direction, the direction taken as it is: (1, 1, 1) + 2 * (1, 2, 3) = (3, 5, 7).
// Then, for each hole, an axis whose direction component is zero adds the origin moved by diameter
// / 2 + 1 both ways along that axis. A later hole at x = 100 with diameter 4 thus reaches 103, but
// only 100 when its x component is NaN or 1e-300.
TEST(OPHoleConfigBox, BoxAroundTheHoles) {
  const BoxCase cases[] = {
      {"one hole along +z", {kDownZ}, TAVMathBox(), {-6, -6, 0}, {6, 6, 20}},
      {"second hole adds its square, not its end point",
       {kDownZ, MakeHole({100, 0, 0}, {0, 0, -1}, 4.0, 30.0)},
       TAVMathBox(),
       {-6, -6, 0},
       {103, 6, 20}},
      {"one hole along -z",
       {MakeHole({0, 0, 0}, {0, 0, -1}, 10.0, 20.0)},
       TAVMathBox(),
       {-6, -6, -20},
       {6, 6, 0}},
      {"oblique hole: origin-to-end box, no margin",
       {MakeHole({1, 1, 1}, {1, 2, 3}, 10.0, 2.0)},
       TAVMathBox(),
       {1, 1, 1},
       {3, 5, 7}},
      {"hole along x passes the y and z tests",
       {MakeHole({0, 0, 0}, {2, 0, 0}, 2.0, 5.0)},
       TAVMathBox(),
       {0, -2, -2},
       {10, 2, 2}},
      {"negative zero counts as zero",
       {MakeHole({0, 0, 0}, {-0.0, -0.0, 1}, 10.0, 20.0)},
       TAVMathBox(),
       {-6, -6, 0},
       {6, 6, 20}},
      {"negative zero on a later hole",
       {kDownZ, MakeHole({100, 0, 0}, {-0.0, 0, 1}, 4.0, 30.0)},
       TAVMathBox(),
       {-6, -6, 0},
       {103, 6, 20}},
      {"NaN component on a later hole is not zero",
       {kDownZ, MakeHole({100, 0, 0}, {kNaN, 0, 1}, 4.0, 30.0)},
       TAVMathBox(),
       {-6, -6, 0},
       {100, 6, 20}},
      {"tiny component on a later hole is not zero",
       {kDownZ, MakeHole({100, 0, 0}, {1e-300, 0, 1}, 4.0, 30.0)},
       TAVMathBox(),
       {-6, -6, 0},
       {100, 6, 20}},
      {"later oblique hole changes nothing",
       {kDownZ, MakeHole({100, 100, 100}, {1, 1, 1}, 50.0, 30.0)},
       TAVMathBox(),
       {-6, -6, 0},
       {6, 6, 20}},
      {"larger given box is discarded",
       {kDownZ},
       Box({-1000, -1000, -1000}, {1000, 1000, 1000}),
       {-6, -6, 0},
       {6, 6, 20}},
      {"disjoint given box is discarded",
       {kDownZ},
       Box({500, 500, 500}, {501, 501, 501}),
       {-6, -6, 0},
       {6, 6, 20}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    OPHoleConfig config = ConfigOf(c.holes);
    // updateBB writes into its argument, so it works on a copy and the table row stays as it was.
    TAVMathBox box = c.given;
    config.updateBB(box);
    EXPECT_FALSE(box.IsEmpty());
    EXPECT_EQ(box.GetLow(), c.low);
    EXPECT_EQ(box.GetHigh(), c.high);
  }
}

// With no holes the given box must survive, while with one hole it is discarded; code that cleared
// the box first would pass the other cases and fail here for the second box.
TEST(OPHoleConfigBox, NoHolesLeavesTheBoxAsGiven) {
  const TAVMathBox givens[] = {TAVMathBox(), Box({1, 2, 3}, {4, 5, 6})};
  for (const TAVMathBox& given : givens) {
    OPHoleConfig config;
    TAVMathBox box = given;
    config.updateBB(box);
    EXPECT_EQ(box, given);
    // Also after holes were there and were reset.
    OPHoleConfig emptied = ConfigOf({kDownZ});
    // Emptying must bring back the no-holes behaviour, with nothing of the former hole left.
    emptied.reset();
    EXPECT_EQ(emptied.getHoleList()->Size(), 0);
    emptied.updateBB(box);
    EXPECT_EQ(box, given);
  }
}

// The depth is changed in place, so the end moves to 0 + 40 * 1 = 40 and no earlier extent may be
// kept.
TEST(OPHoleConfigBox, EditThroughTheListChangesTheNextBox) {
  OPHoleConfig config = ConfigOf({kDownZ});
  (*config.getHoleList())[1].depth = 40.0;
  TAVMathBox box;
  config.updateBB(box);
  EXPECT_EQ(box.GetHigh(), TAVMathPoint(6, 6, 40));
  // The box only reads the holes.
  EXPECT_EQ(config.getHoleList()->Size(), 1);
}

TEST(OPHoleConfigCopy, AssignmentReplacesHolesWithCopiesAndCounts) {
  static_assert(
      std::is_same_v<decltype(std::declval<OPHoleConfig&>() = std::declval<const OPHoleConfig&>()),
                     void>);
  OPHoleConfig source = ConfigOf({HoleOfDiameter(1.0, 2), HoleOfDiameter(2.0, 3)});
  // Three holes against the source's two: a copy that only overwrote or appended would leave the
  // wrong number.
  OPHoleConfig target = ConfigOf({HoleOfDiameter(9.0), HoleOfDiameter(8.0), HoleOfDiameter(7.0)});
  target = source;
  EXPECT_EQ(Diameters(*target.getHoleList()), D({1, 2}));
  EXPECT_EQ((*target.getHoleList())[1].getNumberOfInstanceCount(), 2);
  EXPECT_EQ((*target.getHoleList())[2].getNumberOfInstanceCount(), 3);
  (*target.getHoleList())[1].diameter = 5.0;
  // The target's first record was just set to 5; the source still reads 1, so the records are not
  // shared.
  EXPECT_EQ(Diameters(*source.getHoleList()), D({1, 2}));

  target = OPHoleConfig();
  EXPECT_EQ(target.getHoleList()->Size(), 0);
}

TEST(OPHoleConfigCopy, SelfAssignmentAndSelfListKeepTheHoles) {
  OPHoleConfig config = ConfigOf({HoleOfDiameter(1.0, 2), HoleOfDiameter(2.0)});
  // The alias makes this a self-assignment without writing config = config, which some compilers
  // warn about.
  OPHoleConfig& self = config;
  config = self;
  EXPECT_EQ(Diameters(*config.getHoleList()), D({1, 2}));
  EXPECT_EQ((*config.getHoleList())[1].getNumberOfInstanceCount(), 2);
  // The argument is the very list being replaced, so clearing before copying would lose both
  // holes.
  config.setHoleList(*config.getHoleList());
  EXPECT_EQ(Diameters(*config.getHoleList()), D({1, 2}));
}

TEST(OPHoleConfigCopy, CopyConstructorAndSetHoleListCopy) {
  TAVListValPLMHoleSpec list = ListOf({HoleOfDiameter(1.0, 4), HoleOfDiameter(2.0)});
  OPHoleConfig config = ConfigOf({HoleOfDiameter(9.0)});
  config.setHoleList(list);
  // Changing the caller's list after the call must not reach the configuration.
  list[1].diameter = 3.0;
  EXPECT_EQ(Diameters(*config.getHoleList()), D({1, 2}));
  EXPECT_EQ((*config.getHoleList())[1].getNumberOfInstanceCount(), 4);

  OPHoleConfig copy(config);
  (*config.getHoleList())[2].diameter = 6.0;
  EXPECT_EQ(Diameters(*copy.getHoleList()), D({1, 2}));
  EXPECT_EQ((*copy.getHoleList())[1].getNumberOfInstanceCount(), 4);
  EXPECT_NE(copy.getHoleList(), config.getHoleList());
}

}  // namespace
