#pragma once

#include <array>
#include <vector>

// The principal frame of a triangle surface: its area centroid and the eigenvectors of its
// area-weighted covariance, by decreasing eigenvalue. Each axis points to the side where the
// surface's third moment along it is positive; the axis with the weakest third moment instead
// takes the sign that makes the frame right-handed. Parts that differ by a rigid motion thus get
// frames that differ by the same motion (when their eigenvalues and moments are distinct).
class PrincipalView {
 public:
  using Vec3 = std::array<double, 3>;

  // The frame of the triangles in xyz (nine doubles per triangle, as TAVSceneTriangles::Collect
  // gives them); triangles with a non-finite corner are left out. False when no triangle has
  // area or the moments overflow, and the frame is then the identity at the origin.
  bool compute(const std::vector<double>& xyz);

  // Area centroid of the surface.
  const Vec3& centroid() const { return centroid_; }
  // Principal axis i (0: largest spread), unit length.
  const Vec3& axis(int i) const { return axes_[i]; }
  // Coordinates of the point p in the frame: (p - centroid) . axis(i).
  Vec3 toFrame(const double p[3]) const {
    const double d[3] = {p[0] - centroid_[0], p[1] - centroid_[1], p[2] - centroid_[2]};
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
      out[i] = d[0] * axes_[i][0] + d[1] * axes_[i][1] + d[2] * axes_[i][2];
    }
    return out;
  }

 private:
  Vec3 centroid_{0, 0, 0};
  std::vector<double> areas_;  // per triangle, kept between calls for its memory
  std::array<Vec3, 3> axes_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};
