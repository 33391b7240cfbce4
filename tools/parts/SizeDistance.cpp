/*
 * Measures how far two parts differ in size. Raw values become logarithms, these become terms, and
 * the weighted mean of the terms' capped absolute differences is the result, which ratio and
 * combined then take as input.
 */
#include "tools/parts/SizeDistance.h"

#include <algorithm>
#include <cmath>

namespace varnex::cli {
namespace {

// ln(n / d) from the logarithms; see termLogs.
double quotientLog(double n, double d) {
  if (std::isfinite(n) && std::isfinite(d)) return n - d;
  // A zero numerator over a positive denominator stays -INFINITY, so two such terms can match; a
  // zero denominator gives NAN, which ends up costing the cap.
  return n == -INFINITY && std::isfinite(d) ? -INFINITY : NAN;
}

constexpr double WeightSum() {
  double sum = 0;
  for (double w : SizeDistance::kTermWeights) sum += w;
  return sum;
}
// The mean divides by kTermWeightSum, so changing a weight means changing that constant too.
static_assert(WeightSum() == SizeDistance::kTermWeightSum);

}  // namespace

double SizeDistance::meanLogRatio(std::span<const float> a, std::span<const float> b) {
  double la[kValues];
  double lb[kValues];
  for (std::size_t i = 0; i < kValues; ++i) {
    la[i] = i < a.size() ? logSize(a[i]) : NAN;
    lb[i] = i < b.size() ? logSize(b[i]) : NAN;
  }
  return meanLogRatioOfLogs(la, lb);
}

double SizeDistance::logSize(float v) {
  if (!std::isfinite(v)) return NAN;
  return v > 0 ? std::log(static_cast<double>(v)) : -INFINITY;
}

void SizeDistance::termLogs(const double* logs, double* terms) {
  terms[0] = logs[0];
  terms[1] = logs[1];
  terms[2] = logs[2];
  terms[3] = quotientLog(logs[3], logs[0]);
  terms[4] = quotientLog(logs[4], logs[0]);
}

double SizeDistance::meanLogRatioOfLogs(const double* a, const double* b) {
  const double cap = std::log(kMaxRatio);
  double ta[kTerms];
  double tb[kTerms];
  termLogs(a, ta);
  termLogs(b, tb);
  double sum = 0;
  for (std::size_t i = 0; i < kTerms; ++i) {
    // Stays at the cap when either term is NAN or just one is -INFINITY.
    double term = cap;
    if (std::isfinite(ta[i]) && std::isfinite(tb[i])) {
      term = std::min(std::fabs(ta[i] - tb[i]), cap);
    } else if (ta[i] == -INFINITY && tb[i] == -INFINITY) {
      term = 0;  // both degenerate alike
    }
    sum += kTermWeights[i] * term;
  }
  return sum / kTermWeightSum;
}

// Undoes the logarithm: a mean of about 0.693 (ln 2) gives 2.
double SizeDistance::ratio(double meanLogRatio) {
  return std::exp(meanLogRatio);
}

double SizeDistance::combined(double shape, double meanLogRatio, bool shapeOnly) {
  return shapeOnly ? shape : shape + kWeight * meanLogRatio;
}

}  // namespace varnex::cli
