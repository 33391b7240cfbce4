/*
 * Checks how unit settings become factors to millimetres and how such a factor changes a
 * signature's sizes. Two tests drive one PartUnits object through its setters and read it back
 * with scaleFor; the third passes hand-written entries to the static scaleSizes, which rewrites
 * them in place.
 */
#include "tools/parts/PartUnits.h"

#include <gtest/gtest.h>

namespace varnex::cli {
namespace {

TEST(PartUnits, ExtensionsTakeTheirOwnUnitAndTheRestTheDefault) {
  PartUnits units;
  EXPECT_EQ(units.scaleFor("a.wrl"), 1.0);  // millimetres unless told
  ASSERT_TRUE(units.setForExtension("wrl=0.1inch"));
  ASSERT_TRUE(units.setForExtension(".IGS=inch"));
  ASSERT_TRUE(units.setDefault("m"));
  struct Case {
    const char* path;
    double scale;
  };
  // Extensions match in either case. A dot in a directory name does not count, so dir.wrl/part.stl
  // is an stl file and takes the default metre, 1000.
  const Case cases[] = {
      {"lib/R_0603.wrl", 2.54}, {"lib/R_0603.WRL", 2.54}, {"x.igs", 25.4},
      {"x.step", 1000.0},       {"no-extension", 1000.0}, {"dir.wrl/part.stl", 1000.0},
  };
  for (const Case& c : cases) EXPECT_EQ(units.scaleFor(c.path), c.scale) << c.path;
  // A later setting of one extension wins.
  ASSERT_TRUE(units.setForExtension("wrl=mm"));
  EXPECT_EQ(units.scaleFor("a.wrl"), 1.0);
}

TEST(PartUnits, MalformedSettingsAreRefused) {
  PartUnits units;
  // Unit names are case-sensitive, unlike extensions, so MM is refused.
  for (const char* setting : {"wrl", "=mm", "wrl=", "wrl=feet", "wrl=MM", "a/b=mm", "."}) {
    EXPECT_FALSE(units.setForExtension(setting)) << setting;
  }
  EXPECT_FALSE(units.setDefault("cubit"));
  EXPECT_EQ(units.scaleFor("a.wrl"), 1.0);
}

TEST(PartUnits, SizesScaleByLengthAreaAndVolumeAndShapeValuesStay) {
  PartSignature p;
  p.entries = {{"_TriangleCount", "12"},   {"SDD_2016_precond", "1 2 3 4 5 6"},
               {"SDD_2016", "0.25 0.75"},  {"shconcat_precond", "10 1 1 100 1000"},
               {"shconcat_code", "SDD16"}, {"odd_precond", "not numbers"}};
  PartUnits::scaleSizes(p, 2.0);
  // At scale 2 the three lengths double, the area becomes 4 x 4 = 16, the volume 5 x 8 = 40, and
  // the sixth number stays.
  EXPECT_EQ(p.entries[1].second, "2 4 6 16 40 6");
  EXPECT_EQ(p.entries[2].second, "0.25 0.75");
  EXPECT_EQ(p.entries[3].second, "20 2 2 400 8000");
  EXPECT_EQ(p.entries[0].second, "12");
  EXPECT_EQ(p.entries[4].second, "SDD16");
  EXPECT_EQ(p.entries[5].second, "not numbers");
  // A scale of 1 leaves the text as the library printed it.
  PartSignature q;
  q.entries = {{"shconcat_precond", "77.8970 40.19"}};
  PartUnits::scaleSizes(q, 1.0);
  EXPECT_EQ(q.entries[0].second, "77.8970 40.19");
}

}  // namespace
}  // namespace varnex::cli
