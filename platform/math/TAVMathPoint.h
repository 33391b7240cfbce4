#pragma once

#include "platform/kit/VarnexPlatformExport.h"

class TAVMathVector;

// A point of three doubles. Values go through as given: NaN and infinities are neither refused
// nor changed.
class VARNEX_PLATFORM_API TAVMathPoint {
 public:
  TAVMathPoint() = default;  // (0, 0, 0)
  TAVMathPoint(double x, double y, double z) : x_(x), y_(y), z_(z) {}

  double GetX() const { return x_; }
  double GetY() const { return y_; }
  double GetZ() const { return z_; }
  void SetCoord(double x, double y, double z) { x_ = x, y_ = y, z_ = z; }
  void GetCoord(double& x, double& y, double& z) const { x = x_, y = y_, z = z_; }

  // Euclidean distance; exactly 0.0 for coinciding points (equal infinite coordinates included)
  // and only for them, NaN when a coordinate is NaN.
  double DistanceTo(const TAVMathPoint& other) const;

  TAVMathPoint operator+(const TAVMathVector& v) const;
  TAVMathVector operator-(const TAVMathPoint& other) const;
  bool operator==(const TAVMathPoint& other) const = default;

 private:
  double x_ = 0.0, y_ = 0.0, z_ = 0.0;
};
