/*
 * Grows an axis-aligned box from points, using empty_ to tell a box without points from one whose
 * corners are both at the origin.
 */
#include "platform/math/TAVMathBox.h"

#include <cmath>

namespace {
bool HasNaN(const TAVMathPoint& p) {
  return std::isnan(p.GetX()) || std::isnan(p.GetY()) || std::isnan(p.GetZ());
}
}  // namespace

TAVMathBox::TAVMathBox(const TAVMathPoint& a, const TAVMathPoint& b, unsigned char /*flag*/)
    : low_(std::fmin(a.GetX(), b.GetX()), std::fmin(a.GetY(), b.GetY()),
           std::fmin(a.GetZ(), b.GetZ())),
      high_(std::fmax(a.GetX(), b.GetX()), std::fmax(a.GetY(), b.GetY()),
            std::fmax(a.GetZ(), b.GetZ())),
      empty_(false) {}

void TAVMathBox::AddInside(const TAVMathPoint& p) {
  // This test comes before the empty one, since a NaN first point would otherwise become both
  // corners.
  if (HasNaN(p)) {
    return;
  }
  if (empty_) {
    low_ = high_ = p;
    empty_ = false;
    return;
  }
  // fmin/fmax also heal an axis that a NaN corner left undefined.
  low_.SetCoord(std::fmin(low_.GetX(), p.GetX()), std::fmin(low_.GetY(), p.GetY()),
                std::fmin(low_.GetZ(), p.GetZ()));
  high_.SetCoord(std::fmax(high_.GetX(), p.GetX()), std::fmax(high_.GetY(), p.GetY()),
                 std::fmax(high_.GetZ(), p.GetZ()));
}

bool TAVMathBox::Contains(const TAVMathPoint& p) const {
  // An empty box stores (0, 0, 0) corners, so without the empty_ test it would contain the origin.
  // Comparisons with NaN are false.
  return !empty_ && low_.GetX() <= p.GetX() && p.GetX() <= high_.GetX() &&
         low_.GetY() <= p.GetY() && p.GetY() <= high_.GetY() && low_.GetZ() <= p.GetZ() &&
         p.GetZ() <= high_.GetZ();
}
