/*
 * Keeps a list of hole specifications and derives an axis-aligned box from it. getHoleList exposes
 * the member itself, so edits made through that pointer count in the next updateBB.
 */
#include "lightspecs/OPHoleConfig.h"

#include "platform/math/TAVMathPoint.h"
#include "platform/math/TAVMathVector.h"

OPHoleConfig::OPHoleConfig() = default;

OPHoleConfig::OPHoleConfig(const OPHoleConfig& other) : holeList(other.holeList) {}

OPHoleConfig::~OPHoleConfig() = default;

void OPHoleConfig::operator=(const OPHoleConfig& other) {
  // Emptying first would leave nothing to copy from when other is this configuration.
  if (&other == this) return;
  holeList.RemoveAll(TAVCollec::FreeMemory);
  const int count = other.holeList.Size();
  for (int p = 1; p <= count; ++p) holeList.Append(other.holeList[p]);
}

TAVListValPLMHoleSpec* OPHoleConfig::getHoleList() {
  return &holeList;
}

void OPHoleConfig::reset() {
  holeList.RemoveAll(TAVCollec::FreeMemory);
}

void OPHoleConfig::setHoleList(TAVListValPLMHoleSpec& list) {
  holeList = list;
}

void OPHoleConfig::updateBB(TAVMathBox& box) {
  const int count = holeList.Size();
  // An empty list leaves the caller's box as it was; otherwise the first hole replaces its
  // contents.
  if (count == 0) return;
  for (int p = 1; p <= count; ++p) {
    const PLMHoleSpec& hole = holeList[p];
    const double ox = hole.origin.GetX();
    const double oy = hole.origin.GetY();
    const double oz = hole.origin.GetZ();
    const double dx = hole.direction.GetX();
    const double dy = hole.direction.GetY();
    const double dz = hole.direction.GetZ();
    if (p == 1) {
      const double d = hole.depth;
      const TAVMathPoint end(ox + d * dx, oy + d * dy, oz + d * dz);
      box = TAVMathBox(hole.origin, end, 1);
    }
    // A zero direction component means the hole runs perpendicular to that coordinate axis, so the
    // radius, plus a margin of 1, extends fully along it. With origin (0, 0, 0), direction (0, 0,
    // 1), diameter 10 and depth 20, r is 6: points at -6 and 6 in x and y widen the segment from z
    // = 0 to 20.
    const double r = hole.diameter * 0.5 + 1.0;
    // Exact comparisons: -0.0 counts as zero, NaN and tiny components do not.
    if (dx == 0.0) {
      box.AddInside(TAVMathPoint(ox + r, oy, oz));
      box.AddInside(TAVMathPoint(ox - r, oy, oz));
    }
    if (dy == 0.0) {
      box.AddInside(TAVMathPoint(ox, oy + r, oz));
      box.AddInside(TAVMathPoint(ox, oy - r, oz));
    }
    if (dz == 0.0) {
      box.AddInside(TAVMathPoint(ox, oy, oz + r));
      box.AddInside(TAVMathPoint(ox, oy, oz - r));
    }
  }
}
