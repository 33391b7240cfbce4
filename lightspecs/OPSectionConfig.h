#pragma once

#include "module/VarnexExport.h"
#include "platform/scene/TAV3DCuboidRep.h"

// At most one section cuboid across each axis (Ox, Oy, Oz). The configuration owns every cuboid it
// holds and ends it only through Destroy(), exactly once. Copies (copy construction, assignment)
// get their own cuboids, made by the scene kit from the source's corner, edges and mode, so each
// configuration destroys only what it holds. A cuboid a getter returns stays the configuration's.
class VARNEX_API OPSectionConfig {
 public:
  // No sections.
  OPSectionConfig();
  // Own copies of other's cuboids; a section empty in other is empty here.
  OPSectionConfig(const OPSectionConfig& other);
  // Destroys the held cuboids, Ox, Oy, Oz in that order.
  virtual ~OPSectionConfig();

  // Destroys the held cuboids (Ox, Oy, Oz), then holds own copies of other's; other is unchanged.
  // Self-assignment changes nothing.
  void operator=(const OPSectionConfig& other);

  // Destroys the held cuboids, Ox, Oy, Oz in that order, and leaves all three sections empty.
  void clearSections();

  // The held cuboid of that section, null when empty; ownership stays with the configuration.
  TAV3DCuboidRep* getSectionOx();
  TAV3DCuboidRep* getSectionOy();
  TAV3DCuboidRep* getSectionOz();

  // Destroys the cuboid held before and takes ownership of section (null empties the section).
  // Handed the very cuboid already held, does nothing.
  void setSectionOx(TAV3DCuboidRep* section);
  void setSectionOy(TAV3DCuboidRep* section);
  void setSectionOz(TAV3DCuboidRep* section);

 private:
  TAV3DCuboidRep* sectionOx;
  TAV3DCuboidRep* sectionOy;
  TAV3DCuboidRep* sectionOz;
};
