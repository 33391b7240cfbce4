#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/parts/SignatureIndex.h"

namespace varnex::cli {

// What makes two parts duplicates of each other.
struct DuplicateSettings {
  // Default of --max-distance: far above the largest distance measured between two
  // tessellations of one part (0.0056 with the size term, flange STL against IGES; descriptor
  // file version 422) and below a 25% thicker box (0.112).
  static constexpr double kDefaultMaxDistance = 0.1;
  // Distance at which two parts count as the same geometry: the measured tessellation noise
  // (at most 0.0056) with a margin, below a copy scaled by 1.1 (its size term alone 0.013).
  static constexpr double kSameGeometry = 0.008;

  double maxDistance = kDefaultMaxDistance;
  double sameGeometry = kSameGeometry;
  bool shapeOnly = false;  // no size term
  unsigned threads = 1;
};

// Two rows within the maximum distance, directly or as a mirror image (row a's mirror signature
// against row b's signature); a < b. A shape distance past what could qualify is +infinity.
struct DuplicatePair {
  std::size_t a = 0;
  std::size_t b = 0;
  float direct = 0;           // L1 of the signatures
  float mirror = 0;           // L1 of a's mirror signature against b's signature
  double meanLogRatio = 0;    // SizeDistance::meanLogRatio of the two parts
  double directDistance = 0;  // direct with the size term (unless shape only)
  double mirrorDistance = 0;  // mirror with the size term (unless shape only)
};

// The groups of an index: each a list of rows in row order, groups ordered by their first row
// (DuplicateGrouping puts the rows in path order first).
struct DuplicateGroups {
  std::vector<std::vector<std::size_t>> sameGeometry;  // direct distance <= sameGeometry
  std::vector<std::vector<std::size_t>> nearVariants;  // direct distance <= maxDistance
  std::vector<DuplicatePair> mirrorPairs;              // mirror images of each other
};

// Finds every pair of parts of an index within a distance (the search distance: shape L1 plus
// the size term of SizeDistance, or the L1 alone) without comparing all pairs: rows are sorted
// by their mean log size, so that, when size counts, a row is compared only with the rows
// whose sizes could still be within the distance; each L1 stops once its partial sum is past
// what could qualify; blocks of rows are compared at a time, over threads. The result does not
// depend on the thread count.
class DuplicateFinder {
 public:
  // Mirror image (as compare's verdict has it): the first part is chiral (its own mirror
  // signature is more than ShapeComparison::kChiralNoise from its signature) and the mirror
  // distance is below kMirrorRatio times the direct one.
  static constexpr double kMirrorRatio = 0.5;

  // Keeps a reference to vectors (loaded with their mirrors, or mirror pairs are never found).
  explicit DuplicateFinder(const IndexVectors& vectors);

  // Every pair a < b whose direct or mirror distance is at most settings.maxDistance, ordered
  // by (a, b).
  std::vector<DuplicatePair> pairs(const DuplicateSettings& settings) const;
  // Groups by single linkage (the connected components of the qualifying pairs): same geometry
  // over direct pairs within settings.sameGeometry; near variants over direct pairs within
  // settings.maxDistance, each group listed unless it is exactly a same-geometry group; mirror
  // pairs, those of a chiral first part whose mirror distance is within settings.maxDistance and
  // below kMirrorRatio times their direct one (such a pair is no direct pair), one per two
  // same-geometry groups (the first pair in order).
  DuplicateGroups group(const std::vector<DuplicatePair>& pairs,
                        const DuplicateSettings& settings) const;
  // The distances of rows a and b, computed in full.
  DuplicatePair measure(std::size_t a, std::size_t b, bool shapeOnly) const;
  // L1 of the row's mirror signature against its own signature (0 without a mirror).
  double chirality(std::size_t row) const;
  // Pairs whose shape L1 was started by the last call of pairs (a measure of the pruning).
  std::uint64_t comparisons() const { return comparisons_; }

 private:
  const IndexVectors& vectors_;
  std::vector<double> sizeLogs_;  // SizeDistance::logSize of each row's size values
  mutable std::uint64_t comparisons_ = 0;
};

}  // namespace varnex::cli
