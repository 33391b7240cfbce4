#pragma once

#include "platform/kit/VarnexPlatformExport.h"

// A vector of three doubles.
class VARNEX_PLATFORM_API TAVMathVector {
 public:
  TAVMathVector() = default;  // (0, 0, 0)
  TAVMathVector(double x, double y, double z) : x_(x), y_(y), z_(z) {}

  double GetX() const { return x_; }
  double GetY() const { return y_; }
  double GetZ() const { return z_; }
  void SetCoord(double x, double y, double z) { x_ = x, y_ = y, z_ = z; }
  void GetCoord(double& x, double& y, double& z) const { x = x_, y = y_, z = z_; }

  // Euclidean length; 0 only for the zero vector (no overflow or underflow of the squares).
  double Norm() const;
  double Dot(const TAVMathVector& other) const;
  // this x other, right-handed.
  TAVMathVector Cross(const TAVMathVector& other) const;
  TAVMathVector operator*(double factor) const { return {x_ * factor, y_ * factor, z_ * factor}; }
  TAVMathVector operator+(const TAVMathVector& o) const {
    return {x_ + o.x_, y_ + o.y_, z_ + o.z_};
  }
  bool operator==(const TAVMathVector& other) const = default;

  // Nonzero (1) when both vectors lie on one line through the origin: the norm of their cross
  // product is at most 1e-9 times the product of their norms. Opposite vectors are parallel.
  // A zero-length vector, or one with a NaN or infinite component, is parallel to nothing (0),
  // itself included. Very long or very short vectors are judged by direction alone.
  unsigned char IsParallel(const TAVMathVector& other) const;

 private:
  double x_ = 0.0, y_ = 0.0, z_ = 0.0;
};
