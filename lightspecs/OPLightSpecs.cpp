/*
 * Keeps a part's light description by value and builds its section cuboids. Plain getters and
 * updaters copy whole members out or in, while getHoleConfig and getSectionConfig return pointers
 * into this object that end with it. updateSectionConfig does the geometric work: it derives one
 * margin from the box, looks up one key per axis, and passes each cuboid from MakeSection to the
 * section configuration, which then owns it.
 */
#include "lightspecs/OPLightSpecs.h"

#include "platform/kit/TAVUnicodeString.h"
#include "platform/math/TAVMathPointf.h"
#include "platform/math/TAVMathVectorf.h"
#include "platform/scene/TAV3DCuboidRep.h"

namespace {

enum class Axis { X, Y, Z };

// Section cuboids are flat across their own axis and overhang the box by e in the two others.
TAV3DCuboidRep* MakeSection(Axis axis, const TAVMathPoint& c, const TAVMathPoint& s, double e) {
  // The centre is the corner plus half the size, while each length adds the overhang on both
  // sides. With corner 10, size 4 and e = 1 the middle is 12, and an edge of length 6 runs from 9
  // to 15.
  const double middleX = s.GetX() * 0.5 + c.GetX();
  const double middleY = s.GetY() * 0.5 + c.GetY();
  const double middleZ = s.GetZ() * 0.5 + c.GetZ();
  const double lengthX = (e + e) + s.GetX();
  const double lengthY = (e + e) + s.GetY();
  const double lengthZ = (e + e) + s.GetZ();

  TAVMathPoint corner;
  // The edge along the section's own axis keeps this zero vector, which is what makes the cuboid
  // flat; each case fills in only the other two.
  TAVMathVectorf edgeX(0.0f, 0.0f, 0.0f);
  TAVMathVectorf edgeY(0.0f, 0.0f, 0.0f);
  TAVMathVectorf edgeZ(0.0f, 0.0f, 0.0f);
  switch (axis) {
    case Axis::X:
      corner = TAVMathPoint(middleX, c.GetY() - e, c.GetZ() - e);
      edgeY = TAVMathVectorf(0.0f, static_cast<float>(lengthY), 0.0f);
      edgeZ = TAVMathVectorf(0.0f, 0.0f, static_cast<float>(lengthZ));
      break;
    case Axis::Y:
      corner = TAVMathPoint(c.GetX() - e, middleY, c.GetZ() - e);
      edgeX = TAVMathVectorf(static_cast<float>(lengthX), 0.0f, 0.0f);
      edgeZ = TAVMathVectorf(0.0f, 0.0f, static_cast<float>(lengthZ));
      break;
    case Axis::Z:
      corner = TAVMathPoint(c.GetX() - e, c.GetY() - e, middleZ);
      edgeX = TAVMathVectorf(static_cast<float>(lengthX), 0.0f, 0.0f);
      edgeY = TAVMathVectorf(0.0f, static_cast<float>(lengthY), 0.0f);
      break;
  }
  return TAV3DCuboidRep::CreateRep(TAVMathPointf(corner), edgeX, edgeY, edgeZ, 2);
}

double Largest(double a, double b, double c) {
  double m = a;
  if (b > m) m = b;
  if (c > m) m = c;
  return m;
}

double Smallest(double a, double b, double c) {
  double m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  return m;
}

}  // namespace

OPLightSpecs::OPLightSpecs() = default;

OPLightSpecs::OPLightSpecs(const OPLightSpecs& other)
    : repositionMatrix(other.repositionMatrix),
      holeConfig(other.holeConfig),
      boundingBox(other.boundingBox),
      sectionConfig(other.sectionConfig) {}

OPLightSpecs::~OPLightSpecs() = default;  // members end in reverse order: sections, box, holes

void OPLightSpecs::operator=(const OPLightSpecs& other) {
  if (&other == this) return;
  holeConfig = other.holeConfig;
  boundingBox = other.boundingBox;
  // Destroys the cuboids held so far, so cuboid pointers read earlier from this object's sections
  // must not be used afterwards.
  sectionConfig = other.sectionConfig;
}

void OPLightSpecs::getBB(TAVMathBox& box) {
  box = boundingBox;
}

void OPLightSpecs::updateBB(TAVMathBox& box) {
  boundingBox = box;
}

void OPLightSpecs::getRepostionMatrix(TAVMathTransformation& matrix) {
  matrix = repositionMatrix;
}

void OPLightSpecs::updateRepostionMatrix(TAVMathTransformation& matrix) {
  repositionMatrix = matrix;
}

const OPHoleConfig* OPLightSpecs::getHoleConfig() {
  return &holeConfig;
}

void OPLightSpecs::updateHoleConfig(OPHoleConfig& config) {
  holeConfig = config;
}

OPSectionConfig* OPLightSpecs::getSectionConfig() {
  return &sectionConfig;
}

void OPLightSpecs::reset() {
  holeConfig.reset();
  boundingBox = TAVMathBox();
}

void OPLightSpecs::updateSectionConfig(TAVListValTAVUnicodeString& keys,
                                       TAVListValTAVUnicodeString& values, TAVMathPoint& boxCorner,
                                       TAVMathPoint& boxSize) {
  // A box of 100 x 40 x 20 gives e = 5 + 2 = 7. Its Ox section then lies at x = corner + 50,
  // starts 7 before the corner in y and z, and measures 54 by 34.
  const double e = 0.05 * Largest(boxSize.GetX(), boxSize.GetY(), boxSize.GetZ()) +
                   0.1 * Smallest(boxSize.GetX(), boxSize.GetY(), boxSize.GetZ());
  const int keyCount = keys.Size();
  const TAVUnicodeString prefix("_SectionBoundingBox");

  struct Section {
    const char* name;
    Axis axis;
    void (OPSectionConfig::*set)(TAV3DCuboidRep*);
  };
  // Ties each key suffix to its axis and setter, so the three must agree within a row.
  static constexpr Section kSections[] = {
      {"Ox", Axis::X, &OPSectionConfig::setSectionOx},
      {"Oy", Axis::Y, &OPSectionConfig::setSectionOy},
      {"Oz", Axis::Z, &OPSectionConfig::setSectionOz},
  };

  for (const Section& section : kSections) {
    const TAVUnicodeString key = prefix + section.name;
    // Only the first occurrence of a key counts.
    const int pos = keys.Locate(key, 1);
    // Positions start at 1, so a result below 1 means the key is absent. The check against
    // values.Size() keeps a key without a partner from reading past a shorter values list.
    if (pos < 1 || pos > keyCount || pos > values.Size()) continue;
    // Only the length is tested, not the content: an empty or one-character value leaves the
    // section as it was.
    if (values[pos].GetLengthInChar() <= 1) continue;
    (sectionConfig.*section.set)(MakeSection(section.axis, boxCorner, boxSize, e));
  }
}
