/*
 * Builds a CLI11 validator that accepts an option's text when all of it is one finite number
 * within the bounds. An empty result means accepted, any other is the error message.
 */
#include "tools/varnex/FiniteRange.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace varnex::cli {
namespace {

std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

FiniteRange::FiniteRange(double min, double max) : FiniteRange(min, max, true) {}

FiniteRange FiniteRange::positive(double max) {
  return FiniteRange(0.0, max, false);
}

FiniteRange::FiniteRange(double min, double max, bool minIncluded) {
  const std::string low = shortNumber(min);
  const std::string high = shortNumber(max);
  description(std::string(minIncluded ? "[" : "(") + low + " - " + high + "]");
  // Captures by value, because the function runs long after the constructor's locals are gone.
  func_ = [min, max, minIncluded, low, high](std::string& text) -> std::string {
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    // "12abc" is refused because parsing stops at the "a". "1e999" parses as infinity and falls to
    // the next check.
    if (text.empty() || end == start || *end != '\0') return "not a number: " + text;
    if (!std::isfinite(value)) return "not a finite number: " + text;
    // With positive(5), 0 is refused and 5 accepted.
    const bool aboveMin = minIncluded ? value >= min : value > min;
    if (!aboveMin || value > max) {
      return "value " + text + " not in range " + (minIncluded ? "[" : "(") + low + " - " + high +
             "]";
    }
    return {};
  };
}

}  // namespace varnex::cli
