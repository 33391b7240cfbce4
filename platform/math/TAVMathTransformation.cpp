/*
 * Builds and combines affine maps held as a row-major 3x3 matrix m_ and a translation t_. The
 * factories start from a default-constructed object and overwrite just the part they define.
 * Points go through both parts, vectors through the matrix alone, and the product folds two maps
 * into one.
 */
#include "platform/math/TAVMathTransformation.h"

#include <cmath>

TAVMathTransformation::TAVMathTransformation(const double matrix[9],
                                             const TAVMathVector& translation) {
  // A null matrix keeps the default m_, so only the translation is set.
  if (matrix != nullptr) {
    for (int k = 0; k < 9; ++k) {
      m_[k] = matrix[k];
    }
  }
  translation.GetCoord(t_[0], t_[1], t_[2]);
}

TAVMathTransformation TAVMathTransformation::Translation(const TAVMathVector& t) {
  TAVMathTransformation result;
  t.GetCoord(result.t_[0], result.t_[1], result.t_[2]);
  return result;
}

TAVMathTransformation TAVMathTransformation::Rotation(const TAVMathVector& axis, double angle) {
  TAVMathTransformation result;
  const double length = axis.Norm();
  // Such an axis cannot be scaled to unit length, so the default transformation is returned.
  if (length == 0.0 || !std::isfinite(length)) {
    return result;
  }
  // Rodrigues: R = cI + s[k]x + (1 - c) k k^T for the unit axis k.
  const double kx = axis.GetX() / length, ky = axis.GetY() / length, kz = axis.GetZ() / length;
  const double c = std::cos(angle), s = std::sin(angle), v = 1.0 - c;
  // The angle is in radians. Axis (0, 0, 2) with a quarter turn gives kz = 1, c about 0, s = 1 and
  // rows (0, -1, 0), (1, 0, 0), (0, 0, 1), which turn +x into +y.
  const double m[9] = {
      c + v * kx * kx,      v * kx * ky - s * kz, v * kx * kz + s * ky,
      v * ky * kx + s * kz, c + v * ky * ky,      v * ky * kz - s * kx,
      v * kz * kx - s * ky, v * kz * ky + s * kx, c + v * kz * kz,
  };
  for (int k = 0; k < 9; ++k) {
    result.m_[k] = m[k];
  }
  return result;
}

TAVMathTransformation TAVMathTransformation::Scaling(double factor) {
  TAVMathTransformation result;
  result.m_[0] = result.m_[4] = result.m_[8] = factor;
  return result;
}

TAVMathPoint TAVMathTransformation::Apply(const TAVMathPoint& p) const {
  const double x = p.GetX(), y = p.GetY(), z = p.GetZ();
  return {m_[0] * x + m_[1] * y + m_[2] * z + t_[0], m_[3] * x + m_[4] * y + m_[5] * z + t_[1],
          m_[6] * x + m_[7] * y + m_[8] * z + t_[2]};
}

// Leaving out t_ keeps directions and differences of points independent of position.
TAVMathVector TAVMathTransformation::Apply(const TAVMathVector& v) const {
  const double x = v.GetX(), y = v.GetY(), z = v.GetZ();
  return {m_[0] * x + m_[1] * y + m_[2] * z, m_[3] * x + m_[4] * y + m_[5] * z,
          m_[6] * x + m_[7] * y + m_[8] * z};
}

// The right operand acts first: Scaling(2) * Translation((1, 0, 0)) sends the origin to (2, 0, 0),
// the reverse order to (1, 0, 0).
TAVMathTransformation TAVMathTransformation::operator*(const TAVMathTransformation& other) const {
  // this(other(p)) = R (R' p + t') + t = (R R') p + (R t' + t)
  TAVMathTransformation result;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      result.m_[row * 3 + col] = m_[row * 3] * other.m_[col] + m_[row * 3 + 1] * other.m_[3 + col] +
                                 m_[row * 3 + 2] * other.m_[6 + col];
    }
    result.t_[row] = m_[row * 3] * other.t_[0] + m_[row * 3 + 1] * other.t_[1] +
                     m_[row * 3 + 2] * other.t_[2] + t_[row];
  }
  return result;
}

bool TAVMathTransformation::IsIdentity() const {
  return *this == TAVMathTransformation();
}

double TAVMathTransformation::Determinant() const {
  // Expands along the first row. Scaling(2) gives 8, the volume factor, and a negative value means
  // the map mirrors.
  return m_[0] * (m_[4] * m_[8] - m_[5] * m_[7]) - m_[1] * (m_[3] * m_[8] - m_[5] * m_[6]) +
         m_[2] * (m_[3] * m_[7] - m_[4] * m_[6]);
}
