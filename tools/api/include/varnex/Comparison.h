#pragma once

#include <optional>
#include <string>
#include <vector>

#include "varnex/Export.h"
#include "varnex/Result.h"
#include "varnex/Signature.h"

namespace varnex {

// How two signatures are measured.
struct DistanceOptions {
  // Also match a's mirror-image signature against b's (the nearer counts).
  bool mirror = false;
  // The shape distance alone, without the size term.
  bool shapeOnly = false;
};

// How b relates to a in a comparison.
enum class MirrorRelation {
  Direct,  // b matches a as it is
  Mirror,  // b is a's mirror image: a is chiral and its mirror signature is clearly nearer
};

// What compare finds of two parts. Distances are L1 over normalised values (0 to 2).
struct Comparison {
  struct Descriptor {
    std::string name;
    std::optional<double> distance;  // none when the two cannot be compared (note says why)
    std::string note;
  };
  std::vector<Descriptor> descriptors;
  double overall = 0;               // a's signature against b's
  std::optional<double> mirror;     // a's mirror signature against b's signature
  std::optional<double> chirality;  // a's mirror signature against its own signature
  std::optional<double> sizeRatio;  // 1 for the same size; none without size values
  std::optional<double> distance;   // overall plus the size term: what search ranks by
  double score = 0;                 // 100 x max(0, 1 - distance): 100 for the same part
  MirrorRelation relation = MirrorRelation::Direct;
  // "same shape", "mirror image", "similar" or "different", with a size note ("same shape, 3.0x
  // larger": b against a).
  std::string verdict;
};

// The distance search ranks by: the L1 of the two shape signatures (with options.mirror the
// smaller of it and a's mirror against b) plus the size term of the two parts' sizes (unless
// options.shapeOnly). Fails when either has no shape signature or the two differ in length.
VARNEX_PARTS_API Result<double> distance(const Signature& a, const Signature& b,
                                         const DistanceOptions& options = {});
// Everything `varnex compare` says of a against b. Fails as distance does.
VARNEX_PARTS_API Result<Comparison> compare(const Signature& a, const Signature& b);

}  // namespace varnex
