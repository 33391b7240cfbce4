/*
 * Turns the tool's shape comparison of two signatures into the public results, either folded into
 * one number or copied out field by field. Both ways start from the same measurement and hand on
 * its error before they dereference overall, which has no check of its own.
 */
#include "varnex/Comparison.h"

#include <algorithm>

#include "tools/api/detail/ApiAccess.h"
#include "tools/parts/ShapeComparison.h"
#include "tools/parts/SizeDistance.h"

namespace varnex {
namespace {

// The tool's comparison of the two, or its error.
cli::Comparison measured(const Signature& a, const Signature& b) {
  return cli::ShapeComparison::compare(SignatureAccess::of(a), SignatureAccess::of(b));
}

}  // namespace

Result<double> distance(const Signature& a, const Signature& b, const DistanceOptions& options) {
  const cli::Comparison c = measured(a, b);
  if (!c.error.empty()) return Result<double>::failure(c.error);
  double shape = *c.overall;
  if (options.mirror) {
    // A missing mirror distance is a failure here, so the caller never takes a direct distance for
    // the smaller of the two.
    if (!c.mirror) return Result<double>::failure("no usable shconcat_signature_mirror");
    shape = std::min(shape, *c.mirror);
  }
  // Returning here keeps the preconditions, and so the sizes, out of the result.
  if (options.shapeOnly) return shape;
  return cli::SizeDistance::combined(
      shape, cli::SizeDistance::meanLogRatio(a.precondition(), b.precondition()), false);
}

Result<Comparison> compare(const Signature& a, const Signature& b) {
  const cli::Comparison c = measured(a, b);
  if (!c.error.empty()) return Result<Comparison>::failure(c.error);
  Comparison out;
  for (const cli::DescriptorDistance& d : c.descriptors) {
    out.descriptors.push_back({d.name, d.distance, d.note});
  }
  out.overall = *c.overall;
  out.mirror = c.mirror;
  out.chirality = c.chirality;
  out.sizeRatio = c.sizeRatio;
  out.distance = c.distance;
  out.score = c.score.value_or(cli::ShapeComparison::score(out.overall));
  out.relation = cli::ShapeComparison::mirrored(out.overall, c.mirror, c.chirality)
                     ? MirrorRelation::Mirror
                     : MirrorRelation::Direct;
  out.verdict = c.verdict;
  return out;
}

}  // namespace varnex
