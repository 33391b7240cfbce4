#pragma once

#include "platform/descriptors/TAVSimilarDescriptorComponent.h"

// Component "SimilarARTLate" (family "ART3D"): the 3D angular radial transform of the surface.
// Magnitudes of the projections of the pose-normalised surface (integrated on a grid of cubes, no
// random samples) on the basis R_n(rho) exp(i m theta) exp(i l phi) over the ball around the
// centroid that holds the part: radial x angular x angular values, 8 x 4 x 4 = 128 with the
// defaults. It measures how the surface is spread over shells and directions around its centre.
//
// The mirror variant projects the part reflected through the principal plane normal to the axis
// whose sign the pose derives.
//
// Parameters (integers): "resolution" cubes per RMS radius (default 20, 2..200), "radial" orders
// (default 8, 1..32), "angular" orders (default 4, 1..16), "mirror" 0/1 (default 0). With the
// same resolution as the SDD descriptor the surface is integrated once.
class TAVSimilarARTLate final : public TAVSimilarDescriptorComponent {
 public:
  // A new component (count 1), or null when memory runs out.
  static TAVSimilarARTLate* Create();

 protected:
  HRESULT Compute(varnex::descriptors::detail::SurfaceCache& cache,
                  TAVISimilarSpecifications* specs, std::vector<float>& signature) override;

 private:
  TAVSimilarARTLate() = default;
  ~TAVSimilarARTLate() override = default;
};
