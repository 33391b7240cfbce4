/*
 * Compares two part signatures descriptor by descriptor and as a whole, and puts the result into
 * words. compare parses the value texts through distanceOf, which sums the differences with l1,
 * and passes the overall and mirror distances to verdict. A missing or unusable overall distance
 * ends the comparison with an error, while other gaps just leave their field empty.
 */
#include "tools/varnex/ShapeComparison.h"

#include <algorithm>
#include <cmath>

#include "signature/PLMSimilarKeys.h"
#include "tools/varnex/SignatureLayout.h"
#include "tools/varnex/SizeDistance.h"
#include "tools/varnex/ValueParser.h"

namespace varnex::cli {
namespace {

// L1 distance of two value texts, or a reason in note.
std::optional<double> distanceOf(const std::string& a, const std::string& b, std::string& note) {
  std::vector<double> va;
  std::vector<double> vb;
  std::string error;
  if (!ValueParser::parse(a, va, error) || !ValueParser::parse(b, vb, error)) {
    note = error;
    return std::nullopt;
  }
  // Checked here because l1 would stop at the shorter list and give a distance that looks valid.
  if (va.size() != vb.size()) {
    note = std::to_string(va.size()) + " against " + std::to_string(vb.size()) + " values";
    return std::nullopt;
  }
  return ShapeComparison::l1(va, vb);
}

}  // namespace

// For {0.5, 0.5} against {0.25, 0.75} the sum is 0.25 + 0.25 = 0.5.
double ShapeComparison::l1(std::span<const double> a, std::span<const double> b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::fabs(a[i] - b[i]);
  return sum;
}

// With overall 0.05 and mirror 0.004, nearest is 0.004 and 0.004 < 0.025, so "mirror image". With
// both at 0.004, 0.004 < 0.002 fails, so "same shape"; two zeros end there too, as the comparison
// is strict.
std::string ShapeComparison::verdict(double overall, std::optional<double> mirror) {
  double nearest = mirror ? std::min(overall, *mirror) : overall;
  if (nearest <= kSameShape) {
    // A symmetric part is its own mirror image: only a clearly nearer mirror counts.
    return mirror && *mirror < kMirrorRatio * overall ? "mirror image" : "same shape";
  }
  return nearest <= kSimilar ? "similar" : "different";
}

// Not symmetric: only A's mirror signature is used, and descriptors found only in B get no row.
// The rows are filled even when error is set afterwards.
Comparison ShapeComparison::compare(const PartSignature& a, const PartSignature& b) {
  Comparison out;
  std::vector<DescriptorEntries> da = SignatureLayout::descriptors(a);
  std::vector<DescriptorEntries> db = SignatureLayout::descriptors(b);
  // Pair descriptors by name, in order, so that a repeated name pairs with its own repeat.
  std::vector<bool> used(db.size(), false);
  for (const DescriptorEntries& d : da) {
    // Starts as missing; a match clears the note. If A has a name twice and B once, the second row
    // keeps it.
    DescriptorDistance row{d.name, std::nullopt, "missing in " + b.file};
    for (std::size_t j = 0; j < db.size(); ++j) {
      if (!used[j] && db[j].name == d.name) {
        used[j] = true;
        row.note.clear();
        row.distance = distanceOf(d.signature, db[j].signature, row.note);
        break;
      }
    }
    out.descriptors.push_back(std::move(row));
  }

  const std::string* sa = a.find(PLMSimilarKeys::kSignature);
  const std::string* sb = b.find(PLMSimilarKeys::kSignature);
  // When both lack the signature, A is the one named.
  if (!sa || !sb) {
    out.error = "no shconcat_signature in the signature of " + (sa ? b.file : a.file) +
                " (a descriptor gave no result)";
    return out;
  }
  std::string note;
  out.overall = distanceOf(*sa, *sb, note);
  if (!out.overall) {
    out.error = "shconcat_signature values cannot be compared: " + note;
    return out;
  }
  // A failure here is no error: mirror stays empty and the verdict rests on overall alone.
  if (const std::string* ma = a.find(PLMSimilarKeys::kSignatureMirror)) {
    out.mirror = distanceOf(*ma, *sb, note);
  }
  const std::string* pa = a.find(PLMSimilarKeys::kPrecondition);
  const std::string* pb = b.find(PLMSimilarKeys::kPrecondition);
  std::vector<float> sizesA;
  std::vector<float> sizesB;
  std::string sizeError;
  // The sizes are optional: if any test fails, sizeRatio and distance stay empty and the verdict
  // is still given.
  if (pa && pb && ValueParser::parse(*pa, sizesA, sizeError) &&
      ValueParser::parse(*pb, sizesB, sizeError) && sizesA.size() >= SizeDistance::kValues &&
      sizesB.size() >= SizeDistance::kValues) {
    const double logRatio = SizeDistance::meanLogRatio(sizesA, sizesB);
    out.sizeRatio = SizeDistance::ratio(logRatio);
    out.distance = SizeDistance::combined(*out.overall, logRatio, false);
  }
  out.verdict = verdict(*out.overall, out.mirror);
  return out;
}

}  // namespace varnex::cli
