/*
 * Checks the owner of three optional cuboids, one for each axis. A setter takes over the cuboid it
 * is given and destroys the one it replaces, and clearing or destroying the configuration ends
 * whatever it holds. Copying gives the target cuboids of its own. The tests reach the axes through
 * a table of member pointers, so the same steps run for each section. Two kinds of evidence are
 * used: the count of live representations, and a log written when a cuboid is destroyed, which
 * shows the order.
 */
#include "lightspecs/OPSectionConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "CuboidTestSupport.h"

namespace {

using lightspecs_test::ExpectSameGeometry;
using lightspecs_test::LogEnd;
using lightspecs_test::MakeCuboid;

// Binds an axis name to its getter and setter, so one test body can serve all three sections.
struct Axis {
  const char* name;
  TAV3DCuboidRep* (OPSectionConfig::*get)();
  void (OPSectionConfig::*set)(TAV3DCuboidRep*);
};

// The position matters: tests use the index to pair a section with its expected cuboid, and
// kAxes[1] stands for Oy.
const Axis kAxes[] = {
    {"Ox", &OPSectionConfig::getSectionOx, &OPSectionConfig::setSectionOx},
    {"Oy", &OPSectionConfig::getSectionOy, &OPSectionConfig::setSectionOy},
    {"Oz", &OPSectionConfig::getSectionOz, &OPSectionConfig::setSectionOz},
};

// The getters are not const members (the interface the host is built against), though they only
// read: a read-only configuration is read through them all the same.
TAV3DCuboidRep* Get(const OPSectionConfig& config, const Axis& axis) {
  return (const_cast<OPSectionConfig&>(config).*axis.get)();
}
void Set(OPSectionConfig& config, const Axis& axis, TAV3DCuboidRep* cuboid) {
  (config.*axis.set)(cuboid);
}

// Adds nothing to the base; it gives these tests a suite name of their own, with the check for
// leaked cuboids after each test.
class OPSectionConfigTest : public lightspecs_test::LiveRepsTest {};

TEST_F(OPSectionConfigTest, NewConfigurationHoldsNothingAndDestroysNothing) {
  static_assert(std::has_virtual_destructor_v<OPSectionConfig>);
  static_assert(std::is_same_v<decltype(std::declval<OPSectionConfig&>() =
                                            std::declval<const OPSectionConfig&>()),
                               void>);
  static_assert(
      std::is_same_v<decltype(&OPSectionConfig::clearSections), void (OPSectionConfig::*)()>);
  {
    // The scope makes the destructor run with all sections empty before the count is read.
    OPSectionConfig config;
    for (const Axis& axis : kAxes) EXPECT_EQ(Get(config, axis), nullptr) << axis.name;
  }
  EXPECT_EQ(Live(), 0);
}

// Each setter works on its own section only, whatever the others hold.
TEST_F(OPSectionConfigTest, SettersDestroyWhatTheyReplaceExactlyOnce) {
  for (const Axis& axis : kAxes) {
    SCOPED_TRACE(axis.name);
    OPSectionConfig config;
    // The entry of the axis under test stays null; the other two record which cuboids must still
    // be held at the end.
    TAV3DCuboidRep* others[3] = {};
    for (int i = 0; i < 3; ++i) {
      // Compares addresses, which works because axis is a reference into kAxes. With a loop
      // variable held by value, no entry would match.
      if (&kAxes[i] == &axis) continue;
      others[i] = MakeCuboid(100.0f + static_cast<float>(i));
      Set(config, kAxes[i], others[i]);
    }
    // The two cuboids on the other axes are already counted, so start is 2.
    const long start = Live();

    TAV3DCuboidRep* p = MakeCuboid(1.0f);
    Set(config, axis, p);  // on an empty section: nothing destroyed
    EXPECT_EQ(Live(), start + 1);
    EXPECT_EQ(Get(config, axis), p);

    // A setter that destroyed the old cuboid before comparing would be left holding a dead one;
    // reading the corner of p below touches that memory.
    Set(config, axis, p);  // the cuboid already held: kept, not destroyed
    EXPECT_EQ(Live(), start + 1);
    EXPECT_EQ(Get(config, axis), p);
    EXPECT_EQ(p->GetCorner().GetX(), 1.0f);

    TAV3DCuboidRep* q = MakeCuboid(2.0f);
    Set(config, axis, q);  // replaces p, which ends
    EXPECT_EQ(Live(), start + 1);
    EXPECT_EQ(Get(config, axis), q);

    Set(config, axis, nullptr);  // empties and ends q
    EXPECT_EQ(Live(), start);
    EXPECT_EQ(Get(config, axis), nullptr);

    Set(config, axis, nullptr);  // empty stays empty
    EXPECT_EQ(Live(), start);

    for (int i = 0; i < 3; ++i) {
      if (&kAxes[i] != &axis) {
        EXPECT_EQ(Get(config, kAxes[i]), others[i]);
      }
    }
  }
}

TEST_F(OPSectionConfigTest, ClearSectionsDestroysAllAndCanRepeat) {
  OPSectionConfig config;
  // Clearing a new configuration must do nothing, just like the repeated clear further down.
  config.clearSections();
  EXPECT_EQ(Live(), 0);
  for (const Axis& axis : kAxes) Set(config, axis, MakeCuboid(1.0f));
  EXPECT_EQ(Live(), 3);
  config.clearSections();
  EXPECT_EQ(Live(), 0);
  for (const Axis& axis : kAxes) EXPECT_EQ(Get(config, axis), nullptr);
  config.clearSections();
  EXPECT_EQ(Live(), 0);
  Set(config, kAxes[1], MakeCuboid(2.0f));  // usable after a clear
  EXPECT_EQ(Live(), 1);
}

TEST_F(OPSectionConfigTest, DestructionEndsOnlyTheHeldCuboids) {
  {
    OPSectionConfig config;
    config.setSectionOx(MakeCuboid(1.0f));
    config.setSectionOz(MakeCuboid(3.0f));
    EXPECT_EQ(Live(), 2);
  }
  EXPECT_EQ(Live(), 0);
}

// Every operation that ends the held cuboids ends them in the order Ox, Oy, Oz, whatever order
// they were set in, and skips empty sections.
TEST_F(OPSectionConfigTest, HeldCuboidsEndInTheOrderOxOyOz) {
  struct Case {
    const char* name;
    bool oy;  // Ox and Oz are always held
    // Takes the owning pointer by reference, so that destroying the configuration fits the same
    // table as calls on a living one.
    std::function<void(std::unique_ptr<OPSectionConfig>&)> act;
    std::vector<std::string> ends;
  };
  const auto destroy = [](std::unique_ptr<OPSectionConfig>& config) { config.reset(); };
  const auto clear = [](std::unique_ptr<OPSectionConfig>& config) { config->clearSections(); };
  const auto assignEmpty = [](std::unique_ptr<OPSectionConfig>& config) {
    *config = OPSectionConfig();
  };
  // The source's cuboids carry no log, so only the ones held before the assignment can appear in
  // ends.
  const auto assignFull = [](std::unique_ptr<OPSectionConfig>& config) {
    OPSectionConfig source;
    for (const Axis& axis : kAxes) Set(source, axis, MakeCuboid(50.0f));
    *config = source;
  };
  const Case cases[] = {
      {"destruction", true, destroy, {"Ox", "Oy", "Oz"}},
      {"destruction, Oy empty", false, destroy, {"Ox", "Oz"}},
      {"clearSections", true, clear, {"Ox", "Oy", "Oz"}},
      {"clearSections, Oy empty", false, clear, {"Ox", "Oz"}},
      {"assignment from an empty configuration", true, assignEmpty, {"Ox", "Oy", "Oz"}},
      {"assignment from a full configuration", true, assignFull, {"Ox", "Oy", "Oz"}},
      {"assignment, Oy empty", false, assignFull, {"Ox", "Oz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outlives the configuration declared in the scope below, as the logging deleters write into
    // it.
    std::vector<std::string> ends;
    {
      auto config = std::make_unique<OPSectionConfig>();
      // The cuboids are set in the order Oz, Oy, Ox, the reverse of the expected one, so an order
      // taken from the setter calls would show.
      TAV3DCuboidRep* oz = MakeCuboid(3.0f);
      LogEnd(oz, ends, "Oz");
      config->setSectionOz(oz);
      if (c.oy) {
        TAV3DCuboidRep* oy = MakeCuboid(2.0f);
        LogEnd(oy, ends, "Oy");
        config->setSectionOy(oy);
      }
      TAV3DCuboidRep* ox = MakeCuboid(1.0f);
      LogEnd(ox, ends, "Ox");
      config->setSectionOx(ox);
      c.act(config);
      // After a clear or an assignment the configuration is still alive here. Its own destruction
      // at the end of the scope must add nothing to the log.
      EXPECT_EQ(ends, c.ends);
    }
    EXPECT_EQ(ends, c.ends);  // nothing ended twice afterwards
  }
}

// Which sections a configuration holds, by axis, for the copy tests.
struct Holding {
  bool ox, oy, oz;
};

// Oy gets mode 7 and not the default 2, so the geometry comparison also covers a mode that differs
// from the other sections. The x of the corner is tag + 1, 2 or 3 by axis.
void Fill(OPSectionConfig& config, Holding holding, float tag) {
  if (holding.ox) config.setSectionOx(MakeCuboid(tag + 1.0f));
  if (holding.oy) config.setSectionOy(MakeCuboid(tag + 2.0f, 7));
  if (holding.oz) config.setSectionOz(MakeCuboid(tag + 3.0f));
}

// The number of cuboids a holding stands for: {true, false, true} gives 2.
int Count(Holding h) {
  return int{h.ox} + int{h.oy} + int{h.oz};
}

struct CopyCase {
  const char* name;
  Holding source;
  Holding target;
};

// Between them the rows cover a section that is replaced, newly filled, emptied or left empty. The
// partial row does three of these in one assignment.
const CopyCase kCopyCases[] = {
    {"full into full", {true, true, true}, {true, true, true}},
    {"full into empty", {true, true, true}, {false, false, false}},
    {"empty into full", {false, false, false}, {true, true, true}},
    {"partial into partial", {true, false, true}, {false, true, false}},
    {"empty into empty", {false, false, false}, {false, false, false}},
};

// The target ends up with cuboids of its own: same geometry, other objects, each one destroyed by
// its own configuration only. Destroying the source first proves the target does not share.
TEST_F(OPSectionConfigTest, AssignmentGivesTheTargetItsOwnCopies) {
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    {
      auto source = std::make_unique<OPSectionConfig>();
      OPSectionConfig target;
      Fill(*source, c.source, 10.0f);
      Fill(target, c.target, 20.0f);
      // The source's addresses before the assignment, to show later that it kept its own objects
      // and that the target got others.
      const TAV3DCuboidRep* before[3] = {Get(*source, kAxes[0]), Get(*source, kAxes[1]),
                                         Get(*source, kAxes[2])};

      target = *source;
      // The target's former cuboids must be gone. Full into full gives 3 + 3 = 6, where a leak of
      // the old ones would give 9.
      EXPECT_EQ(Live(), 2 * Count(c.source));
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kAxes[i].name);
        EXPECT_EQ(Get(*source, kAxes[i]), before[i]);  // source unchanged
        if (before[i] == nullptr) {
          EXPECT_EQ(Get(target, kAxes[i]), nullptr);
        } else {
          EXPECT_NE(Get(target, kAxes[i]), before[i]);
          ExpectSameGeometry(Get(target, kAxes[i]), before[i]);
        }
      }
      // Destroys the source while the target is alive; the target's own cuboids must be all that
      // remains.
      source.reset();
      EXPECT_EQ(Live(), Count(c.source));
      for (const Axis& axis : kAxes) {
        if (Get(target, axis) != nullptr) {
          // MakeCuboid gives each corner y = 1. Reading it now would touch freed memory if the
          // target still pointed at the source's cuboids.
          EXPECT_EQ(Get(target, axis)->GetCorner().GetY(), 1.0f);
        }
      }
    }
    EXPECT_EQ(Live(), 0);
  }
}

TEST_F(OPSectionConfigTest, AssignmentBothWaysThenClearEachSide) {
  OPSectionConfig a;
  OPSectionConfig b;
  Fill(a, {true, true, true}, 0.0f);
  b = a;
  // Copies back into the side the cuboids came from: a ends its originals and gets copies of the
  // copies, so the total is 3 + 3.
  a = b;
  EXPECT_EQ(Live(), 6);
  for (const Axis& axis : kAxes) ExpectSameGeometry(Get(a, axis), Get(b, axis));
  // Clearing one side must leave the other's three cuboids in place.
  a.clearSections();
  EXPECT_EQ(Live(), 3);
  for (const Axis& axis : kAxes) ASSERT_NE(Get(b, axis), nullptr);
  b.setSectionOy(nullptr);
  EXPECT_EQ(Live(), 2);
}

// Assignment normally ends the target's cuboids first or replaces them; here source and target are
// one object, so both addresses must stay the same.
TEST_F(OPSectionConfigTest, SelfAssignmentChangesNothing) {
  OPSectionConfig config;
  Fill(config, {true, false, true}, 0.0f);
  const TAV3DCuboidRep* ox = config.getSectionOx();
  const TAV3DCuboidRep* oz = config.getSectionOz();
  OPSectionConfig& self = config;
  config = self;
  EXPECT_EQ(config.getSectionOx(), ox);
  EXPECT_EQ(config.getSectionOy(), nullptr);
  EXPECT_EQ(config.getSectionOz(), oz);
  EXPECT_EQ(Live(), 2);
}

TEST_F(OPSectionConfigTest, CopyConstructionGivesOwnCopies) {
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_unique<OPSectionConfig>();
    Fill(*source, c.source, 0.0f);
    {
      OPSectionConfig copy(*source);
      // For the full row 3 originals and 3 copies are alive, and for an empty source none.
      EXPECT_EQ(Live(), 2 * Count(c.source));
      for (const Axis& axis : kAxes) {
        if (Get(*source, axis) == nullptr) {
          EXPECT_EQ(Get(copy, axis), nullptr);
        } else {
          EXPECT_NE(Get(copy, axis), Get(*source, axis));
          ExpectSameGeometry(Get(copy, axis), Get(*source, axis));
        }
      }
      // The source goes first, so what is left belongs to the copy, which the end of this scope
      // destroys.
      source.reset();
      EXPECT_EQ(Live(), Count(c.source));
    }
    EXPECT_EQ(Live(), 0);
  }
}

}  // namespace
