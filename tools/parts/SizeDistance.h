#pragma once

#include <cstddef>
#include <span>

namespace varnex::cli {

// The size term of the search distance, from the first five precondition values of two parts
// (their extents e1 >= e2 >= e3 along the three principal axes, their area A and their volume
// V). It measures the part's cross-section more than its length: parts of one kind come in many
// lengths (a connector's pin count, a terminal block's poles), and their proportions are in the
// shape values already, while the cross-section carries what the shape cannot see (a connector's
// pitch). Its five terms are the logarithms of
//
//   e1 (counted half), e2, e3, A / e1 (area per unit length) and V / e1 (mean cross-section area)
//
//   distance = shape L1 + kWeight x weighted mean over the terms of |ln(a_t / b_t)|
//
// The length still counts half so that a part finds its own copy in another format before its
// siblings of other lengths. A pair of terms counts as follows: both finite, |ln(a / b)| capped
// at ln(kMaxRatio); both from a value at most 0 (equally degenerate, e.g. two flat parts'
// volumes), 0; otherwise (one degenerate and the other not, a NaN or an infinity, or a value
// missing), the cap ln(kMaxRatio). A copy scaled by s is |ln s| x 5.5 / 4.5 away in the mean
// (e1, e2, e3 and A / e1 grow as s, V / e1 as s^2).
class SizeDistance {
 public:
  // Weight of the size term: fitted on kicad-packages3d (62 classes, 2,074 parts) against the
  // descriptors of file version 422, with the terms' weights (docs/retrieval.md), keeping the
  // cross-format and scaled-copy figures of the former term over all five values at 0.08 and a
  // copy scaled by 2 within the duplicates' default distance. Larger weights buy little mAP
  // more and cost the scaled copies.
  static constexpr double kWeight = 0.11;
  // Number of precondition values the term reads.
  static constexpr std::size_t kValues = 5;
  // Number of terms made from them, and their weights in the mean (the length counts half).
  static constexpr std::size_t kTerms = 5;
  static constexpr double kTermWeights[kTerms] = {0.5, 1, 1, 1, 1};
  static constexpr double kTermWeightSum = 4.5;
  // Size ratio at which one term stops growing.
  static constexpr double kMaxRatio = 1000.0;

  // Weighted mean over the kTerms terms of the per-term contribution above, in
  // [0, ln(kMaxRatio)]. Values past the end of a span count as missing.
  static double meanLogRatio(std::span<const float> a, std::span<const float> b);
  // The form a value is kept in: ln v for a finite v above 0, -infinity for a finite v at most
  // 0, NaN for anything else.
  static double logSize(float v);
  // The kTerms terms from the logSize forms of kValues values: ln e1, ln e2, ln e3, ln A - ln e1
  // and ln V - ln e1; a quotient is -infinity when its numerator is and its denominator is
  // finite, NaN when either is otherwise not finite.
  static void termLogs(const double* logs, double* terms);
  // meanLogRatio from the logSize forms of kValues values each (so that a search takes the
  // logarithms of each part once); the same result, bit for bit.
  static double meanLogRatioOfLogs(const double* a, const double* b);
  // The size ratio the mean stands for: exp(meanLogRatio), in [1, kMaxRatio] (1: same sizes).
  static double ratio(double meanLogRatio);
  // The shape distance plus the weighted size term; shape alone when shapeOnly.
  static double combined(double shape, double meanLogRatio, bool shapeOnly);
};

}  // namespace varnex::cli
