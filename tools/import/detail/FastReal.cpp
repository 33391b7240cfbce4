#include "tools/import/detail/FastReal.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace varnex::import::detail {

namespace {

// Powers of ten of the fraction, as doubles, indexed by the count of its digits read.
constexpr double kFractionScale[16] = {0.0,  1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                       1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
constexpr unsigned kFractionDigits = 15;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when word holds text (case-insensitive) at at.
bool hasWord(std::string_view word, std::size_t at, std::string_view text) {
  if (word.size() - at < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(word[at + i]) != text[i]) return false;
  }
  return true;
}

// Digits from at as one unsigned 64-bit number; false on overflow (the reader then stops at the
// first digit, so the word is no number). With maxDigits, digits past it are skipped and
// digits tells how many counted.
bool readDigits(std::string_view word, std::size_t& at, std::uint64_t& value, unsigned* digits) {
  value = 0;
  unsigned count = 0;
  while (at < word.size() && isDigit(word[at])) {
    const std::uint64_t next = value * 10u + static_cast<std::uint64_t>(word[at] - '0');
    if (next < value) return false;
    value = next;
    ++at;
    ++count;
    if (digits != nullptr && count == *digits) {
      while (at < word.size() && isDigit(word[at])) ++at;
      return true;
    }
  }
  if (digits != nullptr) *digits = count;
  return true;
}

bool isFractionStart(std::string_view word, std::size_t at) {
  return at + 1 < word.size() && (word[at] == '.' || word[at] == ',') && isDigit(word[at + 1]);
}

template <typename Real>
bool parse(std::string_view word, Real& out) {
  std::size_t at = 0;
  const bool negative = !word.empty() && word[0] == '-';
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) ++at;
  if (hasWord(word, at, "nan")) {
    out = std::numeric_limits<Real>::quiet_NaN();
    return at + 3 == word.size();
  }
  if (hasWord(word, at, "inf")) {
    out = negative ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity();
    at += 3;
    if (hasWord(word, at, "inity")) at += 5;
    return at == word.size();
  }
  if (at >= word.size() || !(isDigit(word[at]) || isFractionStart(word, at))) return false;
  // The same operations in the same types as that reader, so that rounding matches.
  Real f = 0;
  if (word[at] != '.' && word[at] != ',') {
    std::uint64_t whole = 0;
    if (!readDigits(word, at, whole, nullptr)) return false;
    f = static_cast<Real>(whole);
  }
  if (isFractionStart(word, at)) {
    ++at;
    unsigned digits = kFractionDigits;
    std::uint64_t fraction = 0;
    readDigits(word, at, fraction, &digits);
    double part = static_cast<double>(fraction);
    part *= kFractionScale[digits];
    f += static_cast<Real>(part);
  } else if (at < word.size() && word[at] == '.') {
    ++at;  // a trailing dot belongs to the number
  }
  if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
    ++at;
    const bool negativeExponent = at < word.size() && word[at] == '-';
    if (at < word.size() && (word[at] == '-' || word[at] == '+')) ++at;
    if (at >= word.size() || !isDigit(word[at])) return false;
    std::uint64_t power = 0;
    if (!readDigits(word, at, power, nullptr)) return false;
    Real exponent = static_cast<Real>(power);
    if (negativeExponent) exponent = -exponent;
    f *= std::pow(static_cast<Real>(10.0), exponent);
  }
  if (negative) f = -f;
  out = f;
  return at == word.size();
}

}  // namespace

bool parseFastReal(std::string_view word, float& out) {
  return parse(word, out);
}

bool parseFastReal(std::string_view word, double& out) {
  return parse(word, out);
}

}  // namespace varnex::import::detail
