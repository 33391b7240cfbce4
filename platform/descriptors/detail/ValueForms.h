#pragma once

#include <vector>

namespace varnex::descriptors::detail {

// The forms the descriptors' raw values take in the signature. The signature compares parts by
// the L1 distance over the concatenated descriptors, so these forms decide what that distance
// weighs.

// Replaces each run of bins values by its running sums (a trailing partial run too): a histogram
// becomes its cumulative form, and the L1 distance between two such forms is the earth mover's
// distance between the histograms (in bins), so mass moved to a neighbouring bin costs little and
// mass moved far costs much. Nothing happens for bins below 1.
void Cumulate(std::vector<float>& values, int bins);

// Replaces each value v by sqrt(v + floor) - sqrt(floor) (values not above 0 become 0):
// magnitudes spread over decades then weigh more alike in an L1 distance instead of the few
// largest deciding it. The floor (below 0 taken as 0) bounds the slope near 0 to
// 1 / (2 sqrt(floor)), so values that are only noise are not magnified without bound.
void RootMagnitudes(std::vector<float>& values, double floor);

// Brings values (expected at least 0) to sum 1 with percent / 100 of it carried by the values in
// their proportions and the rest spread evenly over all of them:
//   v_i <- w v_i / sum(v) + (1 - w) / n,  w = percent / 100 clamped to [0, 1].
// The even share is the same for every part, so the L1 distance between two parts' values is w
// times that between their unit-sum values: w is the descriptor's weight in the concatenated
// signature, which scales each descriptor to one sum. Values summing to 0 or less, and empty
// values, are left as they are.
void WeighValues(std::vector<float>& values, int percent);

}  // namespace varnex::descriptors::detail
