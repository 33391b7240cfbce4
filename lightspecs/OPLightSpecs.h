#pragma once

#include "lightspecs/OPHoleConfig.h"
#include "lightspecs/OPSectionConfig.h"
#include "module/VarnexExport.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/math/TAVMathBox.h"
#include "platform/math/TAVMathPoint.h"
#include "platform/math/TAVMathTransformation.h"

// The light description of one part: a repositioning transformation, the holes, the bounding box
// and the section cuboids, all held by value.
class VARNEX_API OPLightSpecs {
 public:
  // Default transformation, no holes, default box, no sections.
  OPLightSpecs();
  // A full copy, the transformation included; the sections are own copies of other's cuboids.
  OPLightSpecs(const OPLightSpecs& other);
  // Destroys the sections first (and their cuboids), then the holes.
  ~OPLightSpecs();

  // Copies other's holes, box and sections (own cuboid copies); this object keeps its own
  // transformation. Self-assignment changes nothing.
  void operator=(const OPLightSpecs& other);

  // Writes a copy of the bounding box into box.
  void getBB(TAVMathBox& box);
  // Stores a copy of box as the bounding box.
  void updateBB(TAVMathBox& box);

  // Writes a copy of the repositioning transformation into matrix.
  void getRepostionMatrix(TAVMathTransformation& matrix);
  // Stores a copy of matrix as the repositioning transformation.
  void updateRepostionMatrix(TAVMathTransformation& matrix);

  // The object's own hole configuration, not a copy.
  const OPHoleConfig* getHoleConfig();
  // Makes the holes copies of config's.
  void updateHoleConfig(OPHoleConfig& config);

  // The object's own section configuration; callers may set and clear sections through it.
  OPSectionConfig* getSectionConfig();

  // Removes the holes and restores the default box; transformation and sections stay.
  void reset();

  // For each axis Ox, Oy, Oz whose key "_SectionBoundingBox" + axis first occurs in keys at a
  // position that values also has, with a value of two or more characters, replaces that section
  // by a new flat cuboid through the middle of the box (corner boxCorner, edge lengths boxSize)
  // across the axis, overhanging the box by a margin e = 0.05 * largest + 0.1 * smallest edge on
  // each side. A null cuboid from the scene kit empties the section. Other sections stay.
  void updateSectionConfig(TAVListValTAVUnicodeString& keys, TAVListValTAVUnicodeString& values,
                           TAVMathPoint& boxCorner, TAVMathPoint& boxSize);

 private:
  TAVMathTransformation repositionMatrix;
  OPHoleConfig holeConfig;
  TAVMathBox boundingBox;
  OPSectionConfig sectionConfig;
};
