// Merging found holes into per-position records and per-kind counts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lightspecs/PLMHoleSpec.h"
#include "tools/lightspecs/HoleTally.h"

namespace {

using varnex::lightspecs::HoleTally;
using varnex::lightspecs::detail::FoundHole;

// Feeds lists of found holes to HoleTally::tally and checks the two results it builds: a list with
// one record per position, and the kinds with their counts. This helper makes the input; holes
// differ only in x, in the sign of the z direction, in diameter, in depth and in being through or
// blind, and the rest keeps its defaults.
FoundHole hole(double x, double diameter, double depth, bool through, double dz = -1.0) {
  FoundHole h;
  h.origin[0] = x;
  h.direction[2] = dz;
  h.diameter = diameter;
  h.depth = depth;
  h.through = through;
  return h;
}

// The sizes of the two lists are checked too: they give the number of records and of kinds
// expected.
struct Case {
  std::string name;
  std::vector<FoundHole> holes;
  std::vector<int> instances;   // per record, in order
  std::vector<int> kindCounts;  // per kind, in order
};

TEST(HoleTallyTest, RecordsPerPositionAndCountsPerKind) {
  // The rows pin the tolerances from both sides: a shift of 0.05 merges and 0.2 does not,
  // diameters 6.0 and 6.05 agree and 6.2 does not. A kind counts instances and not records, so
  // three coincident copies give one record and a count of 3.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}},
      {"one hole counts once", {hole(0, 6, 10, true)}, {1}, {1}},
      {"coincident copies share a record",
       {hole(0, 6, 10, true), hole(0.05, 6.05, 10, true), hole(0, 6, 10, true)},
       {3},
       {3}},
      {"an opposite direction at the same place is the same hole",
       {hole(0, 6, 10, true), hole(0, 6, 10, true, +1.0)},
       {2},
       {2}},
      {"positions 0.2 apart are two records of one kind",
       {hole(0, 6, 10, true), hole(0.2, 6, 10, true)},
       {1, 1},
       {2}},
      {"through and blind at one place stay apart",
       {hole(0, 6, 10, true), hole(0, 6, 4, false)},
       {1, 1},
       {1, 1}},
      {"diameters 6.0 and 6.05 are one kind, 6.2 another",
       {hole(0, 6.0, 10, true), hole(10, 6.05, 10, true), hole(20, 6.2, 10, true)},
       {1, 1, 1},
       {2, 1}},
      {"through holes of different depths are one kind",
       {hole(0, 6, 10, true), hole(10, 6, 25, true)},
       {1, 1},
       {2}},
      {"blind holes of different depths are two kinds",
       {hole(0, 6, 10, false), hole(10, 6, 12, false), hole(20, 6, 10.05, false)},
       {1, 1, 1},
       {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    varnex::lightspecs::HoleTallyResult r = HoleTally::tally(c.holes);
    TAVListValPLMHoleSpec& list = *r.config.getHoleList();
    ASSERT_EQ(list.Size(), static_cast<int>(c.instances.size()));
    ASSERT_EQ(r.through.size(), c.instances.size());
    // The hole list is indexed from 1 and the expected vector from 0, hence the p - 1.
    for (int p = 1; p <= list.Size(); ++p) {
      EXPECT_EQ(list[p].getNumberOfInstanceCount(), c.instances[static_cast<std::size_t>(p - 1)]);
    }
    ASSERT_EQ(r.kinds.size(), c.kindCounts.size());
    for (std::size_t k = 0; k < c.kindCounts.size(); ++k) {
      EXPECT_EQ(r.kinds[k].count, c.kindCounts[k]);
    }
  }
}

TEST(HoleTallyTest, KindsComeByDiameterBlindFirstWhateverTheInputOrder) {
  // The input runs 8 through, 3 blind, 8 blind, 3 through; the kinds must come out as 3 blind, 3
  // through, 8 blind, 8 through.
  const std::vector<FoundHole> holes = {hole(0, 8, 10, true), hole(10, 3, 5, false),
                                        hole(20, 8, 6, false), hole(30, 3, 5, true)};
  varnex::lightspecs::HoleTallyResult r = HoleTally::tally(holes);
  ASSERT_EQ(r.kinds.size(), 4u);
  EXPECT_EQ(r.kinds[0].diameter, 3);
  EXPECT_FALSE(r.kinds[0].through);
  EXPECT_EQ(r.kinds[0].depth, 5);
  EXPECT_EQ(r.kinds[1].diameter, 3);
  EXPECT_TRUE(r.kinds[1].through);
  // The hole went in with depth 5, but depth does not separate through holes, so their kind
  // reports 0.
  EXPECT_EQ(r.kinds[1].depth, 0);
  EXPECT_EQ(r.kinds[2].diameter, 8);
  EXPECT_FALSE(r.kinds[2].through);
  EXPECT_EQ(r.kinds[3].diameter, 8);
  EXPECT_TRUE(r.kinds[3].through);
  // Records stay in the order found, with their geometry.
  TAVListValPLMHoleSpec& list = *r.config.getHoleList();
  ASSERT_EQ(list.Size(), 4);
  // Indices start at 1: list[2] is the second hole put in, at x = 10, though its kind is sorted
  // first.
  EXPECT_EQ(list[2].origin.GetX(), 10);
  EXPECT_EQ(list[3].depth, 6);
  EXPECT_EQ(list[1].direction.GetZ(), -1);
}

}  // namespace
