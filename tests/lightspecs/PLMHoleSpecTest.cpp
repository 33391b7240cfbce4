/*
 * Pins how a single hole record behaves: its declared types and member order, its instance count,
 * exact equality against the tolerant match, the printed dump and the diameter label. The type
 * checks are static_asserts, so a changed signature stops the build instead of failing at run
 * time. The behavioural checks mostly walk tables of named cases, and SCOPED_TRACE puts the case
 * name into a failure message.
 */
#include "lightspecs/PLMHoleSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "HoleTestSupport.h"
#include "platform/kit/TAVUnicodeString.h"
#include "support/StdoutCapture.h"

namespace {

using lightspecs_test::MakeHole;

// NaN is unequal to every value, itself included, and every "greater than" test with it is false.
// A check that rejects on "greater than" therefore lets NaN through, while an equality check
// refuses it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What action writes to standard output.
template <typename Action>
std::string CaptureStdout(Action action) {
  // The capture has to start before action runs; whatever is printed up to Finish becomes the
  // result.
  varnex::testing::StdoutCapture capture;
  action();
  return capture.Finish();
}

TEST(PLMHoleSpecShape, DeclaredTypes) {
  static_assert(std::has_virtual_destructor_v<PLMHoleSpec>);
  // Assignment gives void, so a chained a = b = c does not compile for these records.
  static_assert(
      std::is_same_v<decltype(std::declval<PLMHoleSpec&>() = std::declval<const PLMHoleSpec&>()),
                     void>);
  // is_same_v asks for the exact type: bool would convert in most callers, yet it is refused here.
  static_assert(std::is_same_v<decltype(std::declval<const PLMHoleSpec&>() ==
                                        std::declval<const PLMHoleSpec&>()),
                               unsigned char>);
  static_assert(std::is_same_v<decltype(std::declval<const PLMHoleSpec&>() !=
                                        std::declval<const PLMHoleSpec&>()),
                               unsigned char>);
  // The exported signatures the application links against: only the two comparisons are const.
  static_assert(std::is_same_v<decltype(&PLMHoleSpec::compareTessellationSpec),
                               unsigned char (PLMHoleSpec::*)(const PLMHoleSpec&)>);
  static_assert(std::is_same_v<decltype(&PLMHoleSpec::dump), void (PLMHoleSpec::*)()>);
  static_assert(std::is_same_v<decltype(&PLMHoleSpec::getFormattedRadius),
                               void (PLMHoleSpec::*)(TAVUnicodeString&)>);
  static_assert(
      std::is_same_v<decltype(&PLMHoleSpec::getNumberOfInstanceCount), int (PLMHoleSpec::*)()>);
  static_assert(
      std::is_same_v<decltype(&PLMHoleSpec::incrementInstanceCount), void (PLMHoleSpec::*)()>);
  static_assert(std::is_same_v<decltype(PLMHoleSpec::origin), TAVMathPoint>);
  static_assert(std::is_same_v<decltype(PLMHoleSpec::direction), TAVMathVector>);
  static_assert(std::is_same_v<decltype(PLMHoleSpec::diameter), double>);
  static_assert(std::is_same_v<decltype(PLMHoleSpec::depth), double>);
  PLMHoleSpec hole;
  // Members are laid out in the declared order: origin, direction, diameter, depth.
  const auto* o = reinterpret_cast<const char*>(&hole.origin);
  const auto* v = reinterpret_cast<const char*>(&hole.direction);
  const auto* d = reinterpret_cast<const char*>(&hole.diameter);
  const auto* h = reinterpret_cast<const char*>(&hole.depth);
  // Only the order is checked, by byte addresses within one object. Offsets and padding are not
  // pinned.
  EXPECT_LT(o, v);
  EXPECT_LT(v, d);
  EXPECT_LT(d, h);
}

TEST(PLMHoleSpecCount, DefaultIsZeroAndIncrementAddsOne) {
  PLMHoleSpec hole;
  EXPECT_EQ(hole.origin, TAVMathPoint(0, 0, 0));
  EXPECT_EQ(hole.direction, TAVMathVector(0, 0, 0));
  EXPECT_EQ(hole.diameter, 0.0);
  EXPECT_EQ(hole.depth, 0.0);
  EXPECT_EQ(hole.getNumberOfInstanceCount(), 0);
  hole.incrementInstanceCount();
  EXPECT_EQ(hole.getNumberOfInstanceCount(), 1);
  hole.incrementInstanceCount();
  EXPECT_EQ(hole.getNumberOfInstanceCount(), 2);
}

TEST(PLMHoleSpecCount, CopyConstructionCopiesCountAssignmentKeepsIt) {
  const PLMHoleSpec source = MakeHole({1, 2, 3}, {0, 1, 0}, 6.0, 12.0, 3);
  // copied must not be const: getNumberOfInstanceCount is not a const member, so it cannot be
  // called on source itself.
  PLMHoleSpec copied(source);
  EXPECT_EQ(copied.getNumberOfInstanceCount(), 3);
  EXPECT_EQ(copied.origin, source.origin);
  EXPECT_EQ(copied.direction, source.direction);
  EXPECT_EQ(copied.diameter, 6.0);
  EXPECT_EQ(copied.depth, 12.0);

  // Every value here differs from source, the count included (1 against 3). A count of 1 after the
  // assignment proves it was kept, while the geometry must have been overwritten.
  PLMHoleSpec target = MakeHole({9, 9, 9}, {1, 0, 0}, 1.0, 1.0, 1);
  target = source;
  EXPECT_EQ(target.getNumberOfInstanceCount(), 1);
  EXPECT_EQ(target.origin, source.origin);
  EXPECT_EQ(target.direction, source.direction);
  EXPECT_EQ(target.diameter, 6.0);
  EXPECT_EQ(target.depth, 12.0);
}

// One pair of records with the answer expected from each comparison. The two answers are kept
// apart because a pair can be unequal and still match.
struct CompareCase {
  const char* name;
  PLMHoleSpec a;
  PLMHoleSpec b;
  unsigned char equal;     // operator==
  unsigned char matching;  // compareTessellationSpec
};

// The common starting hole. Each row changes just what its name says, so a failing row points at
// the field responsible.
PLMHoleSpec Base(int instances = 0) {
  return MakeHole({1, 2, 3}, {0, 0, 1}, 6.0, 10.0, instances);
}

// Takes the hole by value, so the edit touches a copy. The plain function pointer accepts only
// lambdas without captures; kNaN still works in them because it is a namespace constant.
PLMHoleSpec With(PLMHoleSpec hole, void (*edit)(PLMHoleSpec&)) {
  edit(hole);
  return hole;
}

std::vector<CompareCase> CompareCases() {
  return {
      {"identical", Base(), Base(), 1, 1},
      {"only the count differs", Base(0), Base(5), 1, 1},
      {"diameters 0.0 and 0.1", With(Base(), [](PLMHoleSpec& h) { h.diameter = 0.0; }),
       With(Base(), [](PLMHoleSpec& h) { h.diameter = 0.1; }), 0, 1},
      {"diameters 0.1 and 0.0", With(Base(), [](PLMHoleSpec& h) { h.diameter = 0.1; }),
       With(Base(), [](PLMHoleSpec& h) { h.diameter = 0.0; }), 0, 1},
      {"diameters 6.0 and 6.2", Base(), With(Base(), [](PLMHoleSpec& h) { h.diameter = 6.2; }), 0,
       0},
      {"diameters 6.0 and 6.05", Base(), With(Base(), [](PLMHoleSpec& h) { h.diameter = 6.05; }), 0,
       1},
      {"depths 5 and 50", With(Base(), [](PLMHoleSpec& h) { h.depth = 5.0; }),
       With(Base(), [](PLMHoleSpec& h) { h.depth = 50.0; }), 0, 1},
      {"NaN diameter on the left", With(Base(), [](PLMHoleSpec& h) { h.diameter = kNaN; }), Base(),
       0, 1},
      {"NaN diameter on the right", Base(), With(Base(), [](PLMHoleSpec& h) { h.diameter = kNaN; }),
       0, 1},
      {"NaN diameter goes on to the origins",
       With(Base(), [](PLMHoleSpec& h) { h.diameter = kNaN; }),
       With(Base(), [](PLMHoleSpec& h) { h.origin = TAVMathPoint(1, 2, 4); }), 0, 0},
      {"NaN depth", With(Base(), [](PLMHoleSpec& h) { h.depth = kNaN; }), Base(), 0, 1},
      {"directions of different length", Base(),
       With(Base(), [](PLMHoleSpec& h) { h.direction = TAVMathVector(0, 0, 2); }), 1, 1},
      {"crossing directions", Base(),
       With(Base(), [](PLMHoleSpec& h) { h.direction = TAVMathVector(1, 0, 0); }), 0, 0},
      {"origins 0.05 apart", Base(),
       With(Base(), [](PLMHoleSpec& h) { h.origin = TAVMathPoint(1.05, 2, 3); }), 0, 1},
      {"origins 0.2 apart", Base(),
       With(Base(), [](PLMHoleSpec& h) { h.origin = TAVMathPoint(1, 2.2, 3); }), 0, 0},
      {"NaN origin coordinate", Base(),
       With(Base(), [](PLMHoleSpec& h) { h.origin = TAVMathPoint(1, kNaN, 3); }), 0, 1},
      {"far origins, diameters close", Base(),
       With(Base(),
            [](PLMHoleSpec& h) {
              // Diameters 0.05 apart pass on their own, so the 49 units between the origins must
              // be what rejects this pair.
              h.origin = TAVMathPoint(50, 2, 3);
              h.diameter = 6.05;
            }),
       0, 0},
  };
}

TEST(PLMHoleSpecCompare, EqualityInequalityAndTolerantMatch) {
  for (CompareCase& c : CompareCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    // Inequality has to be the exact opposite of equality for every row, those with NaN included.
    EXPECT_EQ(c.a != c.b, c.equal ? 0 : 1);
    EXPECT_EQ(c.a.compareTessellationSpec(c.b), c.matching);
  }
}

TEST(PLMHoleSpecCompare, OriginsExactlyATenthApartStillMatch) {
  // Only a distance greater than 0.1 rejects; at exactly 0.1 the holes still match.
  const PLMHoleSpec a = MakeHole({0, 0, 0}, {0, 0, 1}, 6.0, 10.0);
  const PLMHoleSpec b = MakeHole({0, 0, 0.1}, {0, 0, 1}, 6.0, 10.0);
  // Starting from 0 avoids rounding: 1.1 - 1.0 gives a double slightly above 0.1, while 0.1 - 0 is
  // exact. If DistanceTo still gave another value, the checks below would not test the limit, so
  // the test stops here.
  ASSERT_EQ(a.origin.DistanceTo(b.origin), 0.1);
  PLMHoleSpec left(a);
  EXPECT_EQ(left.compareTessellationSpec(b), 1);
  EXPECT_EQ(a == b, 0);
  // The same distance plus the smallest step beyond it no longer matches.
  PLMHoleSpec further(b);
  further.origin = TAVMathPoint(0, 0, std::nextafter(0.1, 1.0));
  EXPECT_EQ(left.compareTessellationSpec(further), 0);
}

struct DumpCase {
  const char* name;
  PLMHoleSpec hole;
  const char* expected;
};

// Numbers are rounded, not cut: 0.123456 must print as 0.1235. The second row carries a count of 7
// that must not show up anywhere in the text.
TEST(PLMHoleSpecDump, PrintsSixLinesWithFourDecimals) {
  const DumpCase cases[] = {
      {"default", PLMHoleSpec(),
       "---------- Hole dump -----------\n"
       "Origin (0.0000, 0.0000, 0.0000)\n"
       "Direction (0.0000, 0.0000, 0.0000)\n"
       "Diameter: 0.0000\n"
       "Depth: 0.0000\n"
       "--------------------------------\n"},
      {"values, count not printed",
       MakeHole({1.5, -2.25, 1000}, {0, -1, 0.123456}, 6.5, 12.00005, 7),
       "---------- Hole dump -----------\n"
       "Origin (1.5000, -2.2500, 1000.0000)\n"
       "Direction (0.0000, -1.0000, 0.1235)\n"
       "Diameter: 6.5000\n"
       "Depth: 12.0000\n"
       "--------------------------------\n"},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // dump is not a const member and the table is const, so each row is copied before the call.
    PLMHoleSpec hole(c.hole);
    EXPECT_EQ(CaptureStdout([&] { hole.dump(); }), c.expected);
  }
}

struct LabelCase {
  const char* name;
  double diameter;
  const char* before;  // Latin-1
  // How often the label is requested into the same text.
  int calls;
  std::u32string expected;
};

// Despite the method's name the number is the full diameter: 10.0 gives "10.0", not "5.0". The
// sign is U+00D8, the letter O with stroke, so a switch to the similar U+2300 would fail.
TEST(PLMHoleSpecLabel, AppendsDiameterSignNumberAndUnit) {
  const LabelCase cases[] = {
      {"empty text", 6.0, "", 1, U"\u00D8 6.0 mm"},
      {"diameter, not radius", 10.0, "", 1, U"\u00D8 10.0 mm"},
      {"one decimal", 2.54, "", 1, U"\u00D8 2.5 mm"},
      {"kept text in front", 6.0, "Hole ", 1, U"Hole \u00D8 6.0 mm"},
      {"twice", 3.0, "", 2, U"\u00D8 3.0 mm\u00D8 3.0 mm"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    PLMHoleSpec hole = MakeHole({0, 0, 0}, {0, 0, 1}, c.diameter, 1.0);
    TAVUnicodeString text(c.before);
    // All calls share one text, so a second label must land directly behind the first, with no
    // separator and nothing cleared.
    for (int i = 0; i < c.calls; ++i) hole.getFormattedRadius(text);
    EXPECT_EQ(text.Chars(), c.expected);
  }
}

}  // namespace
