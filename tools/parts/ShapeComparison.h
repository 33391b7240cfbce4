#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/parts/PartSignature.h"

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
  // A's "shconcat_signature_mirror" against A's own "shconcat_signature": how far A is from
  // being mirror-symmetric (about 0 for a symmetric part).
  std::optional<double> chirality;
  // From the two "shconcat_precond" (none when either has fewer than SizeDistance::kValues
  // values): the size ratio, and overall plus the size term, the distance `search` ranks by.
  std::optional<double> sizeRatio;
  std::optional<double> distance;
  // Mean over the size values of ln(b_i / a_i) where both are finite and above 0: above 0 when
  // B is the larger; none without size values.
  std::optional<double> growth;
  std::optional<double> score;  // ShapeComparison::score of distance (of overall without it)
  std::string verdict;          // empty when error is set
  std::string error;
};

// Compares two signatures by L1 distance over their normalised values. Each descriptor's values
// sum to 1 in absolute value, so every distance lies in [0, 2].
class ShapeComparison {
 public:
  // Thresholds, from measurements of the default descriptors (overall / mirror distances,
  // descriptor file version 422): the same part tessellated differently (flange STL against
  // IGES, a box against its copy with 8 x 8 faces, a chiral tripod of boxes against its
  // subdivided copy) gives at most 0.0003, the mirror distance about the same; a chiral part
  // against its mirror image (the sample bracket, the tripod) gives an overall distance of 0.0104
  // to 0.088 but a mirror distance of 0.00003 to 0.0001; proportion variants (a box 25% thicker)
  // give 0.11; different parts 0.53 and more. kSameShape and kSimilar still fall between.
  //
  // Nearest distance (overall or mirror) at or below which the parts are one shape, as is or
  // mirrored.
  static constexpr double kSameShape = 0.03;
  // Within kSameShape, a mirror distance below this fraction of the overall distance makes the
  // parts mirror images rather than the same shape.
  static constexpr double kMirrorRatio = 0.5;
  // Nearest distance at or below which the parts are similar.
  static constexpr double kSimilar = 0.25;
  // A part whose own mirror distance is at or below this is mirror-symmetric as far as the
  // measurements can tell: about 6 x the largest tessellation noise (0.0003, flange STL against
  // IGES), under a fifth of the smallest chiral part's own mirror distance measured (the bracket,
  // 0.0104; docs/descriptors.md).
  static constexpr double kChiralNoise = 0.002;
  // A size ratio at or above this is mentioned in the verdict ("same shape, 2.3x larger"); below
  // it the sizes count as equal (the largest measured between tessellations of one part: 1.051,
  // flange STL against IGES, whose volumes differ by 25%: the volume per length is 1/4.5 of the
  // size term).
  static constexpr double kSizeMention = 1.06;
  // Distance at which the score reaches 0: score = 100 x max(0, 1 - distance / kScoreScale).
  // The same shape scores 97 and more, similar parts 75 and more, different parts (0.60 and
  // more measured, with the size term) 40 and less.
  static constexpr double kScoreScale = 1.0;

  // Distances, size ratio, score and verdict of A against B; the verdict's shape word rests on
  // the shape distances alone, its size note on the size ratio. Sets error, with no verdict, when
  // either signature lacks "shconcat_signature" or the two differ in length or hold a value that is
  // not a number.
  static Comparison compare(const PartSignature& a, const PartSignature& b);
  // With nearest the smaller of overall and mirror: "mirror image" when nearest <= kSameShape and
  // mirrored(); else "same shape" when nearest <= kSameShape; else "similar" when nearest <=
  // kSimilar; else "different". Without a mirror distance nearest is overall.
  static std::string verdict(double overall, std::optional<double> mirror,
                             std::optional<double> chirality);
  // Whether the mirror distance, not the direct one, is the match: A is chiral beyond the noise
  // (chirality > kChiralNoise) and mirror < kMirrorRatio * overall. A symmetric part matches its
  // own mirror image as well as itself, so it is never reported as mirrored.
  static bool mirrored(double overall, std::optional<double> mirror,
                       std::optional<double> chirality);
  // The verdict with a size note when the sizes differ: ", 3.0x larger" (B larger than A, growth
  // above 0) or ", 3.0x smaller" when sizeRatio >= kSizeMention; ", size ratio 3.0" when the
  // direction is unknown. A "different" verdict gets no note.
  static std::string withSize(const std::string& verdict, std::optional<double> sizeRatio,
                              std::optional<double> growth);
  // 100 x max(0, 1 - distance / kScoreScale): 100 for the same part, 0 from kScoreScale on.
  static double score(double distance);
  // Sum of |a[i] - b[i]| in double precision; the spans must have the same length.
  static double l1(std::span<const double> a, std::span<const double> b);
};

}  // namespace varnex::cli
