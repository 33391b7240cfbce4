#pragma once

#include <CLI/CLI.hpp>

namespace varnex::cli {

// The check of every numeric option of the tool: the value must be a finite number within
// bounds. CLI11's own range checks let "nan" through (every comparison with it is false) and
// "inf" through an open upper bound.
class FiniteRange : public CLI::Validator {
 public:
  // Accepts finite numbers from min to max, both included.
  FiniteRange(double min, double max);
  // Accepts finite numbers above 0 up to max.
  static FiniteRange positive(double max);

 private:
  FiniteRange(double min, double max, bool minIncluded);
};

}  // namespace varnex::cli
