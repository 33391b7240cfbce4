/*
 * Splits text into words and converts each to a number, stopping at the first bad one. The
 * single-precision overload runs the double one and narrows its result, so both accept the same
 * syntax and differ in range.
 */
#include "tools/parts/ValueParser.h"

#include <charconv>
#include <cmath>

namespace varnex::cli {

bool ValueParser::parse(std::string_view text, std::vector<double>& out, std::string& error) {
  out.clear();
  std::size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i == text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !blank(text[end])) ++end;
    std::string_view word = text.substr(i, end - i);
    double value = 0;
    // from_chars ignores the locale, unlike strtod, so a "%g" text always reads back.
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Both tests are needed: "1.5mm" gives 1.5 without an error but leaves ptr before the word's
    // end.
    if (ec != std::errc() || ptr != word.data() + word.size()) {
      error = "not a number: \"" + std::string(word.substr(0, 40)) + "\"";
      return false;
    }
    // from_chars accepts "inf" and "nan" as numbers.
    if (!std::isfinite(value)) {
      error = "not a finite number: \"" + std::string(word.substr(0, 40)) + "\"";
      return false;
    }
    out.push_back(value);
    i = end;
  }
  return true;
}

bool ValueParser::parse(std::string_view text, std::vector<float>& out, std::string& error) {
  std::vector<double> wide;
  if (!parse(text, wide, error)) return false;
  out.assign(wide.begin(), wide.end());
  // 1e39 passes as a double but exceeds the largest float, about 3.4e38.
  for (float v : out) {
    if (!std::isfinite(v)) {
      error = "number out of single-precision range";
      return false;
    }
  }
  return true;
}

}  // namespace varnex::cli
