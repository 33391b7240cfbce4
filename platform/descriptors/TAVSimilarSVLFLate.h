#pragma once

#include "platform/descriptors/TAVSimilarDescriptorComponent.h"

// Component "SimilarSVLFLate" (family "SVLF"): what the part looks like from six sides. Six depth
// images of the pose-normalised part, one from each face of the cube around it (+x, -x, +y, -y,
// +z, -z of the pose frame, images oriented with the frame's handedness); per pair of opposite
// images the magnitudes of their low-frequency 2D Fourier coefficients (|u| + |v| <= separate
// for each image, then up to frequencies summed over the pair, on a half plane, both quadrants
// kept) and their ring sums (detail::ViewSpectrum); then the part's second and third principal
// extents over its largest one.
//
// The mirror variant describes the part reflected through the principal plane normal to the axis
// whose sign the pose derives: the views along that axis swap and the others flip, so it is made
// from the same images. A chiral part and its mirror image get different plain values; the mirror
// values of a part are those of its mirror image.
//
// Parameters (defaults and ranges in detail::kSvlfParameters): "resolution" pixels per image
// side, "frequencies" (the largest |u| + |v| kept one by one), "rings" (summed rings past it),
// "separate" (the largest |u| + |v| kept for each image apart), "supersample" sub-pixels per pixel
// side, averaged, "mirror" 0/1, "weight".
class TAVSimilarSVLFLate final : public TAVSimilarDescriptorComponent {
 public:
  // A new component (count 1), or null when memory runs out.
  static TAVSimilarSVLFLate* Create();

 protected:
  HRESULT Compute(varnex::descriptors::detail::SurfaceCache& cache,
                  TAVISimilarSpecifications* specs, std::vector<float>& signature) override;

 private:
  TAVSimilarSVLFLate() = default;
  ~TAVSimilarSVLFLate() override = default;
};
