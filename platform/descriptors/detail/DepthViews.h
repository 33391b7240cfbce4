#pragma once

#include <array>
#include <vector>

#include "platform/descriptors/detail/PreparedSurface.h"

namespace varnex::descriptors::detail {

// Six depth images of a pose-normalised surface, seen along the axes of its bounding box, in the
// order +x, -x, +y, -y, +z, -z of the pose frame. The view along axis k has image axes
// a = axis (k+1)%3 and b = axis (k+2)%3, so every view keeps the frame's handedness; its image is
// the square on the box's centre whose side is the larger of the box's extents along a and b (each
// view frames its own two extents). A pixel holds 1 where the surface touches the box's face on the
// viewer's side and falls to 0 at the opposite face (depth over the box's own extent along k); 0
// where the view sees nothing. Depths are
// taken at the centres of supersample x supersample sub-pixels and averaged (a sub-pixel that sees
// nothing counts 0): the images do not depend on how the surface is tessellated, and a silhouette
// edge that moves a little changes a pixel a little instead of switching it.
struct DepthImages {
  int resolution = 0;
  std::array<std::vector<float>, 6> views;  // pixel (a, b) at a * resolution + b
};

DepthImages RenderDepthImages(const PreparedSurface& surface, int resolution, int supersample = 1);

// The images of the surface reflected through the plane normal to axis: the two views along axis
// swap, and the other views flip along axis. No rendering needed.
DepthImages MirrorDepthImages(const DepthImages& images, int axis);

// Number of values that ViewSpectrum gives (all six views) for a frequency radius, rings and
// separate (a negative separate, or one above radius, stands for radius).
int SpectrumSize(int radius, int rings = 0, int separate = -1);

// The magnitudes of the views' 2D DFT coefficients (u, v) on the half plane u > 0 or (u = 0,
// v >= 0), divided by the pixel count, per axis k in order (the views +k and -k):
// - for each of the two views, those with |u| + |v| <= separate;
// - the sums of the two views' magnitudes with separate < |u| + |v| <= radius (opposite views
//   share their silhouette, so one value serves both);
// - for each of the next rings values k' = radius + 1, ..., radius + rings, the sum over both
//   views of the magnitudes with |u| + |v| = k' (the finer detail, pooled by frequency).
// Both (u, v) and (u, -v) are kept: their magnitudes swap when an image is flipped, so a chiral
// part and its mirror image differ here (the ring sums do not see a flip). With separate at
// radius and no rings, each view's magnitudes in view order.
std::vector<float> ViewSpectrum(const DepthImages& images, int radius, int rings = 0,
                                int separate = -1);

// The images of the surface turned half a turn about axis (the two other axes flipped): two
// reflections, no rendering.
DepthImages TurnedHalfDepthImages(const DepthImages& images, int axis);

// The images of the surface turned a quarter turn about axis n, (p, q) -> (-q, p) with p, q the
// axes after n: the views are permuted and turned, no rendering. Equal to rendering the turned
// surface up to rounding: the turn only swaps the box's extents across the plane, and each
// view's square frame and depth range follow them.
DepthImages QuarterTurnDepthImages(const DepthImages& images, int axis);

// Number of turns of a free plane that ViewValues averages over (a multiple of 4: a part with
// a square's symmetry, whose plane the harmonics fix to a quarter turn, gives the same set).
inline constexpr int kFreePlaneTurns = 8;

// The view values of a surface and of its mirror image through the plane normal to its
// mirrorAxis: ViewSpectrum (radius, rings, separate), then a tenth of the 2nd and of the 3rd extent
// of the box over the largest. They do not follow the choices the pose leaves open:
// - a sign set on a weak third moment: the spectra of the frames with that sign turned over are
//   blended in by FrameWeights;
// - a plane whose turn is uncertain (planeShare > 0): that share of the values is the mean over
//   kFreePlaneTurns even turns of the surface about planeNormal; the quarter turns come from
//   QuarterTurnDepthImages, so only the turn by an eighth is rendered anew.
// images are the surface's own (RenderDepthImages with the same resolution and supersample).
std::array<std::vector<float>, 2> ViewValues(const PreparedSurface& surface,
                                             const DepthImages& images, int supersample, int radius,
                                             int rings = 0, int separate = -1);

}  // namespace varnex::descriptors::detail
