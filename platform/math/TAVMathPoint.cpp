#include "platform/math/TAVMathPoint.h"

#include "platform/math/TAVMathVector.h"
#include "platform/math/detail/TAVLength3.h"

namespace {
// Equal coordinates differ by exactly 0, infinite ones included (inf - inf would be NaN).
double Difference(double a, double b) {
  return a == b ? 0.0 : a - b;
}
}  // namespace

double TAVMathPoint::DistanceTo(const TAVMathPoint& other) const {
  return varnex::detail::Length3(Difference(x_, other.x_), Difference(y_, other.y_),
                                 Difference(z_, other.z_));
}

TAVMathPoint TAVMathPoint::operator+(const TAVMathVector& v) const {
  return {x_ + v.GetX(), y_ + v.GetY(), z_ + v.GetZ()};
}

TAVMathVector TAVMathPoint::operator-(const TAVMathPoint& other) const {
  return {x_ - other.x_, y_ - other.y_, z_ - other.z_};
}
