/*
 * Stores three floats, zero by default, that change only by whole-object assignment; equality
 * compares them exactly, so a vector holding NaN differs from itself.
 */
#pragma once

#include "platform/kit/VarnexPlatformExport.h"

// A vector of three floats.
class VARNEX_PLATFORM_API TAVMathVectorf {
 public:
  TAVMathVectorf() = default;
  TAVMathVectorf(float x, float y, float z) : x_(x), y_(y), z_(z) {}

  float GetX() const { return x_; }
  float GetY() const { return y_; }
  float GetZ() const { return z_; }
  bool operator==(const TAVMathVectorf& other) const = default;

 private:
  float x_ = 0.0f, y_ = 0.0f, z_ = 0.0f;
};
