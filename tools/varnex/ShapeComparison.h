#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/varnex/PartSignature.h"

namespace varnex::cli {

// Distance between the same descriptor of two parts; none when the values cannot be compared.
struct DescriptorDistance {
  std::string name;
  std::optional<double> distance;
  std::string note;  // why there is no distance
};

// The outcome of comparing part A with part B.
struct Comparison {
  std::vector<DescriptorDistance> descriptors;
  std::optional<double> overall;  // A's "shconcat_signature" against B's
  std::optional<double> mirror;  // A's "shconcat_signature_mirror" against B's "shconcat_signature"
  // From the two "shconcat_precond" (none when either has fewer than SizeDistance::kValues
  // values): the size ratio, and overall plus the size term, the distance `search` ranks by.
  std::optional<double> sizeRatio;
  std::optional<double> distance;
  std::string verdict;  // empty when error is set
  std::string error;
};

// Compares two signatures by L1 distance over their normalised values. Each descriptor's values
// sum to 1 in absolute value, so every distance lies in [0, 2].
class ShapeComparison {
 public:
  // Thresholds, from measurements of the default descriptors (overall / mirror distances):
  // the same part tessellated differently (flange STL against IGES, a box against its copy with
  // 8 x 8 faces, a chiral tripod of boxes against its subdivided copy) gives 0.002 to 0.004, the
  // mirror distance about the same; a chiral part against its mirror image (the sample bracket,
  // the tripod, each also re-tessellated) gives an overall distance of 0.031 to 0.076 but a mirror
  // distance of 0.0036 to 0.0044 (ratio 0.06 to 0.14); proportion variants (a box 25% thicker)
  // give 0.15; different parts 0.63 and more.
  //
  // Nearest distance (overall or mirror) at or below which the parts are one shape, as is or
  // mirrored.
  static constexpr double kSameShape = 0.03;
  // Within kSameShape, a mirror distance below this fraction of the overall distance makes the
  // parts mirror images rather than the same shape.
  static constexpr double kMirrorRatio = 0.5;
  // Nearest distance at or below which the parts are similar.
  static constexpr double kSimilar = 0.25;

  // Distances, size ratio and verdict of A against B; the verdict rests on the shape distances
  // alone. Sets error, with no verdict, when either signature lacks "shconcat_signature" or the
  // two differ in length or hold a value that is not a number.
  static Comparison compare(const PartSignature& a, const PartSignature& b);
  // With nearest the smaller of overall and mirror: "mirror image" when nearest <= kSameShape and
  // mirror < kMirrorRatio * overall; else "same shape" when nearest <= kSameShape; else "similar"
  // when nearest <= kSimilar; else "different". Without a mirror distance nearest is overall.
  static std::string verdict(double overall, std::optional<double> mirror);
  // Sum of |a[i] - b[i]| in double precision; the spans must have the same length.
  static double l1(std::span<const double> a, std::span<const double> b);
};

}  // namespace varnex::cli
