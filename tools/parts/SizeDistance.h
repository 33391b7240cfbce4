#pragma once

#include <cstddef>
#include <span>

namespace varnex::cli {

// The size term of the search distance, from the first five precondition values of two parts
// (their extents along the three principal axes, their area and their volume):
//
//   distance = shape L1 + kWeight x mean over the five values of |ln(a_i / b_i)|
//
// A pair of values counts as follows: both finite and above 0, |ln(a / b)| capped at
// ln(kMaxRatio); both finite and at most 0 (equally degenerate, e.g. two flat parts' volumes),
// 0; otherwise (one above 0 and the other not, a NaN or an infinity, or a value missing), the
// cap ln(kMaxRatio).
class SizeDistance {
 public:
  // Weight of the size term: the best mAP of a sweep from 0.05 to 0.2 on kicad-packages3d (62
  // classes, 2,074 parts), refitted on the descriptors of file version 421, whose weighted shape
  // distances are smaller (docs/retrieval.md). Larger weights buy nearest-neighbour hits for mAP.
  static constexpr double kWeight = 0.08;
  // Number of precondition values the term uses.
  static constexpr std::size_t kValues = 5;
  // Size ratio at which one value's term stops growing.
  static constexpr double kMaxRatio = 1000.0;

  // Mean over the kValues pairs of the per-value term above, in [0, ln(kMaxRatio)]. Values past
  // the end of a span count as missing.
  static double meanLogRatio(std::span<const float> a, std::span<const float> b);
  // The form a value enters the term in: ln v for a finite v above 0, -infinity for a finite v
  // at most 0, NaN for anything else.
  static double logSize(float v);
  // meanLogRatio from the logSize forms of kValues values each (so that a search takes the
  // logarithms of each part once); the same result, bit for bit.
  static double meanLogRatioOfLogs(const double* a, const double* b);
  // The size ratio the mean stands for: exp(meanLogRatio), in [1, kMaxRatio] (1: same sizes).
  static double ratio(double meanLogRatio);
  // The shape distance plus the weighted size term; shape alone when shapeOnly.
  static double combined(double shape, double meanLogRatio, bool shapeOnly);
};

}  // namespace varnex::cli
