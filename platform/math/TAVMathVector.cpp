#include "platform/math/TAVMathVector.h"

#include <cmath>

#include "platform/math/detail/TAVLength3.h"

namespace {

// The vector scaled by a power of two (exactly) so that its largest component lies in [1, 2);
// false for a zero or non-finite vector.
bool Normalised(const TAVMathVector& v, double out[3]) {
  const double x = v.GetX(), y = v.GetY(), z = v.GetZ();
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    return false;
  }
  const double largest = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
  if (largest == 0.0) {
    return false;
  }
  const int exponent = std::ilogb(largest);
  out[0] = std::scalbn(x, -exponent);
  out[1] = std::scalbn(y, -exponent);
  out[2] = std::scalbn(z, -exponent);
  return true;
}

}  // namespace

double TAVMathVector::Norm() const {
  return varnex::detail::Length3(x_, y_, z_);
}

double TAVMathVector::Dot(const TAVMathVector& other) const {
  return x_ * other.x_ + y_ * other.y_ + z_ * other.z_;
}

TAVMathVector TAVMathVector::Cross(const TAVMathVector& other) const {
  return {y_ * other.z_ - z_ * other.y_, z_ * other.x_ - x_ * other.z_,
          x_ * other.y_ - y_ * other.x_};
}

unsigned char TAVMathVector::IsParallel(const TAVMathVector& other) const {
  // The test is scale-free, so both vectors are first brought to unit-ish size: very long or very
  // short vectors then neither overflow nor underflow the products.
  double a[3], b[3];
  if (!Normalised(*this, a) || !Normalised(other, b)) {
    return 0;
  }
  const TAVMathVector u(a[0], a[1], a[2]), v(b[0], b[1], b[2]);
  return u.Cross(v).Norm() <= 1e-9 * u.Norm() * v.Norm() ? 1 : 0;
}
