#pragma once

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/math/TAVMathPoint.h"

// A point of three floats.
class VARNEX_PLATFORM_API TAVMathPointf {
 public:
  TAVMathPointf() = default;
  TAVMathPointf(float x, float y, float z) : x_(x), y_(y), z_(z) {}
  // Each coordinate converted to the nearest float (round to nearest, as static_cast does).
  explicit TAVMathPointf(const TAVMathPoint& p)
      : x_(static_cast<float>(p.GetX())),
        y_(static_cast<float>(p.GetY())),
        z_(static_cast<float>(p.GetZ())) {}

  float GetX() const { return x_; }
  float GetY() const { return y_; }
  float GetZ() const { return z_; }
  bool operator==(const TAVMathPointf& other) const = default;

 private:
  float x_ = 0.0f, y_ = 0.0f, z_ = 0.0f;
};
