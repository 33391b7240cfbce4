/*
 * Compares two part signatures and words the outcome. compare first pairs the single descriptors,
 * then takes the overall distance, without which it stops with an error. Mirror and size values
 * are optional: where they are missing their fields stay empty, and score and verdict make do with
 * the rest.
 */
#include "tools/parts/ShapeComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "signature/PLMSimilarKeys.h"
#include "tools/parts/SignatureLayout.h"
#include "tools/parts/SizeDistance.h"
#include "tools/parts/ValueParser.h"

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
  // Checked here because l1 stops at the shorter list and would give too small a distance.
  if (va.size() != vb.size()) {
    note = std::to_string(va.size()) + " against " + std::to_string(vb.size()) + " values";
    return std::nullopt;
  }
  return ShapeComparison::l1(va, vb);
}

// Mean of ln(b_i / a_i) over the size values where both are finite and above 0; none when no
// such pair.
std::optional<double> growthOf(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < SizeDistance::kValues && i < a.size() && i < b.size(); ++i) {
    if (std::isfinite(a[i]) && std::isfinite(b[i]) && a[i] > 0 && b[i] > 0) {
      // The logs keep their sign, so opposite changes cancel: one value doubled and one halved
      // give 0.693 - 0.693, about 0.
      sum += std::log(static_cast<double>(b[i])) - std::log(static_cast<double>(a[i]));
      ++n;
    }
  }
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

}  // namespace

double ShapeComparison::l1(std::span<const double> a, std::span<const double> b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::fabs(a[i] - b[i]);
  return sum;
}

bool ShapeComparison::mirrored(double overall, std::optional<double> mirror,
                               std::optional<double> chirality) {
  // A symmetric part is its own mirror image: only a chiral part with a clearly nearer mirror
  // counts.
  return mirror && chirality && *chirality > kChiralNoise && *mirror < kMirrorRatio * overall;
}

std::string ShapeComparison::verdict(double overall, std::optional<double> mirror,
                                     std::optional<double> chirality) {
  // Taking the nearer of the two keeps a mirrored part from counting as different. Overall 0.02,
  // mirror 0.0001 and chirality 0.0104 give "mirror image", as 0.0001 is below half of 0.02; with
  // chirality 0.001 the answer is "same shape".
  double nearest = mirror ? std::min(overall, *mirror) : overall;
  if (nearest <= kSameShape) {
    return mirrored(overall, mirror, chirality) ? "mirror image" : "same shape";
  }
  return nearest <= kSimilar ? "similar" : "different";
}

std::string ShapeComparison::withSize(const std::string& verdict, std::optional<double> sizeRatio,
                                      std::optional<double> growth) {
  // Sizes of different parts say nothing about either.
  if (!sizeRatio || !(*sizeRatio >= kSizeMention) || verdict == "different") return verdict;
  char text[64];
  // growth gives only the direction and sizeRatio the amount: ratio 2.3 with growth -0.8 reads ",
  // 2.3x smaller". A growth of exactly 0 has no direction and gets the neutral wording.
  if (growth && *growth != 0) {
    std::snprintf(text, sizeof text, ", %.1fx %s", *sizeRatio, *growth > 0 ? "larger" : "smaller");
  } else {
    std::snprintf(text, sizeof text, ", size ratio %.1f", *sizeRatio);
  }
  return verdict + text;
}

double ShapeComparison::score(double distance) {
  // A distance of 0.25 scores 75; one of 1.4 would give -40 and is held at 0.
  return 100.0 * std::max(0.0, 1.0 - distance / kScoreScale);
}

Comparison ShapeComparison::compare(const PartSignature& a, const PartSignature& b) {
  Comparison out;
  std::vector<DescriptorEntries> da = SignatureLayout::descriptors(a);
  std::vector<DescriptorEntries> db = SignatureLayout::descriptors(b);
  // Pair descriptors by name, in order, so that a repeated name pairs with its own repeat.
  std::vector<bool> used(db.size(), false);
  // Rows follow A's descriptors, so one that only B has gets no row.
  for (const DescriptorEntries& d : da) {
    // The row starts out as missing; a match clears the note, and distanceOf fills it again if the
    // values cannot be compared.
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
  if (!sa || !sb) {
    // When both lack the signature, A is the one named.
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
  // Only A's mirror is used. If its values cannot be compared the distances stay empty and the
  // comparison goes on, since error is not set.
  if (const std::string* ma = a.find(PLMSimilarKeys::kSignatureMirror)) {
    out.mirror = distanceOf(*ma, *sb, note);
    out.chirality = distanceOf(*ma, *sa, note);
  }
  const std::string* pa = a.find(PLMSimilarKeys::kPrecondition);
  const std::string* pb = b.find(PLMSimilarKeys::kPrecondition);
  std::vector<float> sizesA;
  std::vector<float> sizesB;
  std::string sizeError;
  // Both parts need at least kValues sizes; otherwise ratio, distance and growth all stay empty.
  if (pa && pb && ValueParser::parse(*pa, sizesA, sizeError) &&
      ValueParser::parse(*pb, sizesB, sizeError) && sizesA.size() >= SizeDistance::kValues &&
      sizesB.size() >= SizeDistance::kValues) {
    const double logRatio = SizeDistance::meanLogRatio(sizesA, sizesB);
    out.sizeRatio = SizeDistance::ratio(logRatio);
    out.distance = SizeDistance::combined(*out.overall, logRatio, false);
    out.growth = growthOf(sizesA, sizesB);
  }
  // The score includes the size term while the verdict's shape word does not: overall 0.01 with
  // distance 0.4 scores 60 and is still "same shape".
  out.score = score(out.distance ? *out.distance : *out.overall);
  out.verdict =
      withSize(verdict(*out.overall, out.mirror, out.chirality), out.sizeRatio, out.growth);
  return out;
}

}  // namespace varnex::cli
