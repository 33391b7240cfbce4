#pragma once

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/math/TAVMathPoint.h"

// An axis-aligned box. The default box is empty: it holds no point, and the first AddInside makes
// it the box of that one point.
class VARNEX_PLATFORM_API TAVMathBox {
 public:
  TAVMathBox() = default;
  // The smallest box holding both corners, whichever is smaller per axis. The flag is kept for
  // the platform's signature; every value builds the same box. On an axis where one corner is NaN
  // the box takes the other corner's coordinate (low = high); both NaN leave NaN on that axis,
  // which the next AddInside replaces by the added point's coordinate.
  TAVMathBox(const TAVMathPoint& a, const TAVMathPoint& b, unsigned char flag = 1);

  bool IsEmpty() const { return empty_; }
  // Grows the box just enough to hold p; a point inside leaves it unchanged. A point with a NaN
  // coordinate leaves the box unchanged.
  void AddInside(const TAVMathPoint& p);
  // Low and high corners; both (0, 0, 0) for an empty box.
  TAVMathPoint GetLow() const { return low_; }
  TAVMathPoint GetHigh() const { return high_; }
  // True when p lies in the box, faces included; false for an empty box or a NaN coordinate.
  bool Contains(const TAVMathPoint& p) const;
  bool operator==(const TAVMathBox& other) const = default;

 private:
  TAVMathPoint low_, high_;
  bool empty_ = true;
};
