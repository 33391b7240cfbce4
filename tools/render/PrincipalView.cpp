#include "tools/render/PrincipalView.h"

#include <Eigen/Dense>
#include <cmath>

namespace {

bool finiteTriangle(const double* t) {
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(t[i])) return false;
  }
  return true;
}

double triangleArea(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
  return 0.5 * (b - a).cross(c - a).norm();
}

}  // namespace

bool PrincipalView::compute(const std::vector<double>& xyz) {
  centroid_ = {0, 0, 0};
  axes_ = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const std::size_t n = xyz.size() / 9;

  // First pass: area and centroid, so that the second moments are taken about the centroid
  // (large coordinates far from the origin would otherwise cancel badly).
  double area = 0;
  Eigen::Vector3d weighted = Eigen::Vector3d::Zero();
  for (std::size_t t = 0; t < n; ++t) {
    const double* p = xyz.data() + 9 * t;
    if (!finiteTriangle(p)) continue;
    const Eigen::Vector3d a(p[0], p[1], p[2]), b(p[3], p[4], p[5]), c(p[6], p[7], p[8]);
    const double w = triangleArea(a, b, c);
    area += w;
    weighted += w * (a + b + c) / 3.0;
  }
  if (!(area > 0) || !std::isfinite(area)) return false;
  const Eigen::Vector3d centre = weighted / area;

  // Exact second moments of each flat triangle: A/12 (sum v v^T + s s^T), s the corner sum.
  Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
  for (std::size_t t = 0; t < n; ++t) {
    const double* p = xyz.data() + 9 * t;
    if (!finiteTriangle(p)) continue;
    const Eigen::Vector3d a = Eigen::Vector3d(p[0], p[1], p[2]) - centre;
    const Eigen::Vector3d b = Eigen::Vector3d(p[3], p[4], p[5]) - centre;
    const Eigen::Vector3d c = Eigen::Vector3d(p[6], p[7], p[8]) - centre;
    const double w = triangleArea(a, b, c);
    const Eigen::Vector3d s = a + b + c;
    covariance += (w / 12.0) *
                  (a * a.transpose() + b * b.transpose() + c * c.transpose() + s * s.transpose());
  }
  covariance /= area;

  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
  if (solver.info() != Eigen::Success) return false;
  // Eigen sorts increasingly; the frame wants the largest spread first.
  Eigen::Matrix3d axes;
  for (int i = 0; i < 3; ++i) axes.col(i) = solver.eigenvectors().col(2 - i).normalized();

  // Third moments along each axis: the integral of f^3 over a triangle, f linear with corner
  // values f1, f2, f3, is A/10 times the sum of all cubic monomials of f1, f2, f3.
  Eigen::Vector3d third = Eigen::Vector3d::Zero();
  for (std::size_t t = 0; t < n; ++t) {
    const double* p = xyz.data() + 9 * t;
    if (!finiteTriangle(p)) continue;
    const Eigen::Vector3d a = Eigen::Vector3d(p[0], p[1], p[2]) - centre;
    const Eigen::Vector3d b = Eigen::Vector3d(p[3], p[4], p[5]) - centre;
    const Eigen::Vector3d c = Eigen::Vector3d(p[6], p[7], p[8]) - centre;
    const double w = triangleArea(a, b, c);
    const Eigen::Vector3d fa = axes.transpose() * a, fb = axes.transpose() * b,
                          fc = axes.transpose() * c;
    for (int i = 0; i < 3; ++i) {
      const double x = fa[i], y = fb[i], z = fc[i];
      const double h3 = x * x * x + y * y * y + z * z * z + x * x * (y + z) + y * y * (x + z) +
                        z * z * (x + y) + x * y * z;
      third[i] += w / 10.0 * h3;
    }
  }
  // The axis whose moment says least about its side takes its sign from the other two.
  int weakest = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(third[i]) < std::fabs(third[weakest])) weakest = i;
  }
  for (int i = 0; i < 3; ++i) {
    if (i != weakest && third[i] < 0) axes.col(i) = -axes.col(i);
  }
  if (axes.determinant() < 0) axes.col(weakest) = -axes.col(weakest);

  centroid_ = {centre[0], centre[1], centre[2]};
  for (int i = 0; i < 3; ++i) axes_[i] = {axes(0, i), axes(1, i), axes(2, i)};
  return true;
}

PrincipalView::Vec3 PrincipalView::toFrame(const double p[3]) const {
  const double d[3] = {p[0] - centroid_[0], p[1] - centroid_[1], p[2] - centroid_[2]};
  Vec3 out;
  for (int i = 0; i < 3; ++i) out[i] = d[0] * axes_[i][0] + d[1] * axes_[i][1] + d[2] * axes_[i][2];
  return out;
}
