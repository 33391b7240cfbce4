#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class TAVRep;

namespace varnex::descriptors::detail {

// One triangle: three corners x, y, z.
struct Triangle {
  std::array<float, 9> v;
};

// The surface of a part brought to its pose frame, shared by every descriptor of one call.
//
// Pose frame: origin at the area-weighted centroid of the surface, axes along the eigenvectors of
// the area-weighted covariance (integrated exactly over the triangles) by decreasing eigenvalue,
// lengths divided by the RMS distance of the surface from the centroid. Axis signs: the two axes
// with the larger third moments point to their positive third moment; the third axis (mirrorAxis)
// completes a right-handed frame. Two neighbouring eigenvalues within 2% of the larger of the two
// leave their plane's axes open: the plane is then turned by the surface's angular harmonics, and
// its second axis is mirrorAxis. Handedness is thus kept: the pose of a mirror image is this pose
// reflected through the plane normal to mirrorAxis.
struct PreparedSurface {
  // Usable triangles in pose coordinates, in canonical order.
  std::vector<Triangle> triangles;
  double area = 0;                   // surface area, model units
  double volume = 0;                 // enclosed volume (absolute, divergence theorem), model units
  double scale = 0;                  // RMS distance from the centroid, model units
  std::array<double, 3> extents{};   // extent along each principal axis, model units
  std::array<double, 3> lo{}, hi{};  // bounding box in pose coordinates
  double maxRadius = 0;              // largest distance of a corner from the centroid, pose units
  int mirrorAxis = 2;                // the axis whose sign follows from the other two
  std::array<double, 3> centroid{};  // model coordinates
  std::array<double, 9> axes{};      // axis k is axes[3k..3k+2], model coordinates
  // The nearest pair of eigenvalues leaves its plane's turn uncertain: planeNormal is the axis
  // normal to that plane, planeShare (0..1) how far the descriptors treat the plane as free to
  // turn: 1 when the pair counts as equal, falling to 0 as their gap grows to kFreePlaneEnd.
  int planeNormal = 2;
  double planeShare = 0;
  // How firmly each axis sign is set (0..1), from the skewness that chose it: the descriptors
  // blend in the frames with an uncertain sign turned over. -1 for an axis whose sign does not
  // come from its own third moment (the one that makes the frame right-handed, a plane's axes).
  std::array<double, 3> signFirmness{-1, -1, -1};
};

// Gap between two eigenvalues, as a share of the larger one, from which on their plane has a
// fixed turn (planeShare 0); planeShare falls linearly from the equal-eigenvalue threshold to it.
inline constexpr double kFreePlaneEnd = 0.06;
// Standardised third moment (skewness) from which on an axis sign counts as firmly set.
inline constexpr double kFirmSkew = 0.05;

// Weights of the candidate frames the sign firmness leaves open, summing to 1: index 0 the frame
// itself, index 1 + j the frame turned half a turn about axis j (which flips the two other axes).
// A frame whose sign choices contradict a firm sign gets 0.
std::array<double, 4> FrameWeights(const PreparedSurface& surface);

// Appends the usable triangles of the whole tree to out, as single-precision corners: the meshes
// TAVSceneTriangles::ForEachMesh walks, corners placed by TAVSceneTriangles::PlaceVertex (the
// triangles TAVSceneTriangles::Collect gives, in its order). Non-finite and
// degenerate (zero-area) triangles are left out. Returns false when memory runs out.
bool GatherTriangles(const TAVRep* rep, std::vector<Triangle>& out);

// The same filter applied to a plain array, nine doubles per triangle (a trailing partial triangle
// is ignored).
void GatherTriangles(std::span<const double> xyz, std::vector<Triangle>& out);

// True when the triangle is finite and not degenerate.
bool IsUsable(const double corners[9]);

// Brings triangles to canonical order (each corner list rotated to start at its lexicographically
// smallest corner, keeping orientation; triangles sorted lexicographically), then computes the
// pose frame and moves the triangles into it. The result depends only on the set of triangles, not
// on their order or on which corner a list starts with. Returns false (out unchanged) when there
// is no usable triangle or the surface has no extent.
//
// Exact copies of a triangle (the same corners in the same cyclic order) count once: stacked
// duplicates add no surface.
bool PrepareSurface(std::vector<Triangle> triangles, PreparedSurface& out);

}  // namespace varnex::descriptors::detail
