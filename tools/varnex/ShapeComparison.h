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
  std::string verdict;           // empty when error is set
  std::string error;
};

// Compares two signatures by L1 distance over their normalised values. Each descriptor's values
// sum to 1 in absolute value, so every distance lies in [0, 2].
class ShapeComparison {
 public:
  // Overall (or mirror) distance at or below which two parts are the same shape (or mirror
  // images): covers a re-tessellation of the same part.
  static constexpr double kSameShape = 0.05;
  // Distance at or below which two parts are similar.
  static constexpr double kSimilar = 0.2;

  // Distances and verdict of A against B. Sets error, with no verdict, when either signature lacks
  // "shconcat_signature" or the two differ in length or hold a value that is not a number.
  static Comparison compare(const PartSignature& a, const PartSignature& b);
  // "same shape" when overall <= kSameShape; otherwise "mirror image" when mirror <= kSameShape;
  // otherwise "similar" when the smaller of the two is <= kSimilar; otherwise "different".
  static std::string verdict(double overall, std::optional<double> mirror);
  // Sum of |a[i] - b[i]| in double precision; the spans must have the same length.
  static double l1(std::span<const double> a, std::span<const double> b);
};

}  // namespace varnex::cli
