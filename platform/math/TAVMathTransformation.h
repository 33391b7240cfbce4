#pragma once

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/math/TAVMathPoint.h"
#include "platform/math/TAVMathVector.h"

// A rigid or affine placement: p' = R p + t, with R a 3x3 matrix stored row by row.
class VARNEX_PLATFORM_API TAVMathTransformation {
 public:
  TAVMathTransformation() = default;  // identity
  // From a 3x3 matrix (row by row) and a translation; a null matrix is taken as the identity.
  TAVMathTransformation(const double matrix[9], const TAVMathVector& translation);
  static TAVMathTransformation Translation(const TAVMathVector& t);
  // Rotation by angle (radians) about axis through the origin, counter-clockwise seen from the
  // axis tip (right-hand rule); the axis need not be unit length. A zero or non-finite axis gives
  // the identity.
  static TAVMathTransformation Rotation(const TAVMathVector& axis, double angle);
  static TAVMathTransformation Scaling(double factor);

  TAVMathPoint Apply(const TAVMathPoint& p) const;    // R p + t
  TAVMathVector Apply(const TAVMathVector& v) const;  // R v
  // this after other: (this * other)(p) = this(other(p)).
  TAVMathTransformation operator*(const TAVMathTransformation& other) const;
  // True only for exactly the identity (no tolerance).
  bool IsIdentity() const;
  // Determinant of R; negative for a reflection.
  double Determinant() const;

  const double* GetMatrix() const { return m_; }
  TAVMathVector GetTranslation() const { return {t_[0], t_[1], t_[2]}; }
  bool operator==(const TAVMathTransformation& other) const = default;

 private:
  double m_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double t_[3] = {0, 0, 0};
};
