#pragma once

#include "platform/descriptors/TAVSimilarDescriptorComponent.h"

// Component "SimilarSDDLate" (family "SDD"): shape distributions of the surface. 4 x bins values:
// the histograms of D1 (distance to the centroid), D2 (distance between two points), A3 (angle of
// three points) and D3 (root area of three points), over the pose-normalised surface integrated
// on a grid of cubes (SurfaceCells): D1 sums every cube; the others take triples of cubes drawn by
// area along a seeded low-discrepancy sequence.
//
// Parameters (defaults and ranges in detail::kSddParameters): "resolution" cubes per RMS radius,
// "triples" of points drawn (formerly "pairs", still read), "bins" per histogram, "seed",
// "mirror" 0/1. Every measured quantity is a distance, an angle or an area, so the part and its
// mirror image give the same values: "mirror" is accepted and changes nothing.
class TAVSimilarSDDLate final : public TAVSimilarDescriptorComponent {
 public:
  // A new component (count 1), or null when memory runs out.
  static TAVSimilarSDDLate* Create();

 protected:
  HRESULT Compute(varnex::descriptors::detail::SurfaceCache& cache,
                  TAVISimilarSpecifications* specs, std::vector<float>& signature) override;

 private:
  TAVSimilarSDDLate() = default;
  ~TAVSimilarSDDLate() override = default;
};
