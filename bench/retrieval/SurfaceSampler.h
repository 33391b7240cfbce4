#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "bench/retrieval/PartMesh.h"

namespace varnex::retrieval {

// Points drawn uniformly by area on a mesh's surface from a seeded generator: the same mesh and
// seed give the same points on every run and machine (no library distribution is used).
class SurfaceSampler {
 public:
  // Prepares sampling of mesh (kept by reference; it must outlive the sampler). Triangles that
  // are degenerate or not finite are never drawn.
  SurfaceSampler(const PartMesh& mesh, std::uint64_t seed);
  // False when the mesh has no triangle of positive area; next() must then not be called.
  bool usable() const { return !cumulative_.empty() && cumulative_.back() > 0; }
  // The next point (x, y, z).
  void next(double out[3]);
  // count points as x, y, z triples.
  std::vector<double> points(std::size_t count);
  // A uniform number in [0, 1) from the sampler's generator.
  double uniform();

 private:
  const PartMesh& mesh_;
  std::vector<double> cumulative_;       // running area over the drawable triangles
  std::vector<std::uint32_t> triangle_;  // their triangle numbers
  std::mt19937_64 random_;
};

}  // namespace varnex::retrieval
