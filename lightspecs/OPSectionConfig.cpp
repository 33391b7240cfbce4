#include "lightspecs/OPSectionConfig.h"

namespace {

// A new cuboid of the same geometry and mode, owned by the caller; null for null.
TAV3DCuboidRep* CopyCuboid(const TAV3DCuboidRep* source) {
  if (source == nullptr) return nullptr;
  return TAV3DCuboidRep::CreateRep(source->GetCorner(), source->GetEdgeX(), source->GetEdgeY(),
                                   source->GetEdgeZ(), source->GetMode());
}

void Replace(TAV3DCuboidRep*& member, TAV3DCuboidRep* section) {
  // Destroying the cuboid the member would go on holding would leave it dangling.
  if (section == member) return;
  TAV3DCuboidRep* old = member;
  member = section;
  if (old != nullptr) old->Destroy();
}

void Release(TAV3DCuboidRep*& member) {
  TAV3DCuboidRep* old = member;
  member = nullptr;
  if (old != nullptr) old->Destroy();
}

}  // namespace

OPSectionConfig::OPSectionConfig() : sectionOx(nullptr), sectionOy(nullptr), sectionOz(nullptr) {}

OPSectionConfig::OPSectionConfig(const OPSectionConfig& other)
    : sectionOx(nullptr), sectionOy(nullptr), sectionOz(nullptr) {
  // Each copy is stored as soon as it exists, so a failure part way leaves nothing unowned.
  try {
    sectionOx = CopyCuboid(other.sectionOx);
    sectionOy = CopyCuboid(other.sectionOy);
    sectionOz = CopyCuboid(other.sectionOz);
  } catch (...) {
    clearSections();
    throw;
  }
}

OPSectionConfig::~OPSectionConfig() {
  clearSections();
}

void OPSectionConfig::operator=(const OPSectionConfig& other) {
  if (&other == this) return;
  clearSections();
  sectionOx = CopyCuboid(other.sectionOx);
  sectionOy = CopyCuboid(other.sectionOy);
  sectionOz = CopyCuboid(other.sectionOz);
}

void OPSectionConfig::clearSections() {
  Release(sectionOx);
  Release(sectionOy);
  Release(sectionOz);
}

TAV3DCuboidRep* OPSectionConfig::getSectionOx() {
  return sectionOx;
}
TAV3DCuboidRep* OPSectionConfig::getSectionOy() {
  return sectionOy;
}
TAV3DCuboidRep* OPSectionConfig::getSectionOz() {
  return sectionOz;
}

void OPSectionConfig::setSectionOx(TAV3DCuboidRep* section) {
  Replace(sectionOx, section);
}
void OPSectionConfig::setSectionOy(TAV3DCuboidRep* section) {
  Replace(sectionOy, section);
}
void OPSectionConfig::setSectionOz(TAV3DCuboidRep* section) {
  Replace(sectionOz, section);
}
