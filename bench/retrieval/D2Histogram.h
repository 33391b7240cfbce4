#pragma once

#include <cstdint>
#include <vector>

#include "bench/retrieval/PartMesh.h"

namespace varnex::retrieval {

// The D2 shape distribution: a histogram of distances between random surface point pairs.
class D2Histogram {
 public:
  // Distances beyond this many times the mean distance fall in the last bin.
  static constexpr double kRange = 4.0;
  // bins frequencies summing to 1 of pairs distances, each divided by their mean (so the
  // histogram ignores position, orientation and scale) and binned over [0, kRange); empty when
  // the mesh has no surface.
  static std::vector<double> compute(const PartMesh& mesh, std::uint64_t seed,
                                     std::size_t pairs = 1'000'000, int bins = 64);
  // Sum of |a[i] - b[i]|; the vectors must have the same length.
  static double l1(const std::vector<double>& a, const std::vector<double>& b);
};

}  // namespace varnex::retrieval
