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

  // Moments are taken about the first finite corner rather than the origin, so that a part far
  // from the origin does not lose its small spreads to cancellation.
  std::size_t first = 0;
  while (first < n && !finiteTriangle(xyz.data() + 9 * first)) ++first;
  if (first == n) return false;
  const Eigen::Vector3d origin(xyz[9 * first], xyz[9 * first + 1], xyz[9 * first + 2]);

  // One pass for area, first and second moments. The second moments of a flat triangle are
  // exact: A/12 (sum v v^T + s s^T), s the corner sum.
  std::vector<double>& areas = areas_;
  areas.assign(n, 0.0);
  double area = 0;
  Eigen::Vector3d firstMoment = Eigen::Vector3d::Zero();
  Eigen::Matrix3d second = Eigen::Matrix3d::Zero();
  for (std::size_t t = first; t < n; ++t) {
    const double* p = xyz.data() + 9 * t;
    if (!finiteTriangle(p)) continue;
    const Eigen::Vector3d a = Eigen::Vector3d(p[0], p[1], p[2]) - origin;
    const Eigen::Vector3d b = Eigen::Vector3d(p[3], p[4], p[5]) - origin;
    const Eigen::Vector3d c = Eigen::Vector3d(p[6], p[7], p[8]) - origin;
    const double w = triangleArea(a, b, c);
    if (!(w > 0)) continue;
    areas[t] = w;
    area += w;
    const Eigen::Vector3d s = a + b + c;
    firstMoment += (w / 3.0) * s;
    second.noalias() += (w / 12.0) * (a * a.transpose() + b * b.transpose() + c * c.transpose() +
                                      s * s.transpose());
  }
  if (!(area > 0) || !std::isfinite(area)) return false;
  const Eigen::Vector3d mean = firstMoment / area;
  const Eigen::Matrix3d covariance = second / area - mean * mean.transpose();
  // Coordinates so large that their squares overflow leave no usable spread.
  if (!covariance.allFinite()) return false;

  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
  if (solver.info() != Eigen::Success) return false;
  // Eigen sorts increasingly; the frame wants the largest spread first.
  Eigen::Matrix3d axes;
  for (int i = 0; i < 3; ++i) axes.col(i) = solver.eigenvectors().col(2 - i).normalized();

  // Third moments along each axis about the centroid: the integral of f^3 over a triangle, f
  // linear with corner values f1, f2, f3, is A/10 times the sum of all cubic monomials of them.
  const Eigen::Matrix3d project = axes.transpose();
  const Eigen::Vector3d centre = origin + mean;
  Eigen::Vector3d third = Eigen::Vector3d::Zero();
  for (std::size_t t = first; t < n; ++t) {
    if (areas[t] == 0) continue;
    const double* p = xyz.data() + 9 * t;
    const Eigen::Vector3d fa = project * (Eigen::Vector3d(p[0], p[1], p[2]) - centre);
    const Eigen::Vector3d fb = project * (Eigen::Vector3d(p[3], p[4], p[5]) - centre);
    const Eigen::Vector3d fc = project * (Eigen::Vector3d(p[6], p[7], p[8]) - centre);
    for (int i = 0; i < 3; ++i) {
      const double x = fa[i], y = fb[i], z = fc[i];
      const double h3 = x * x * x + y * y * y + z * z * z + x * x * (y + z) + y * y * (x + z) +
                        z * z * (x + y) + x * y * z;
      third[i] += areas[t] / 10.0 * h3;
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
