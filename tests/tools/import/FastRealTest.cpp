/*
 * Holds parseFastReal to the answers of Assimp's own number reader. Both tests pass words to
 * expectSameAsAssimp, which runs the two readers and requires the same verdict and, for accepted
 * words, the same bits. One test uses a fixed list of edge cases, the other generated numbers in
 * the formats of exporters. Each word is read both as float and as double.
 */
#include "tools/import/detail/FastReal.h"

#include <assimp/fast_atof.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using varnex::import::detail::parseFastReal;

// What assimp's reader throws on a word out of its range; caught as "no number".
struct NumberError {
  // Accepts whatever arguments the reader builds its exception from and drops them; only the throw
  // matters.
  template <typename... Parts>
  explicit NumberError(Parts&&...) {}
};

// assimp's own answer for a whole word: false when it is not wholly a number.
template <typename Real>
bool assimpReads(const std::string& word, Real& out) {
  // The reader gets a pointer and no length, so it relies on the terminating null that c_str()
  // provides.
  const char* const first = word.c_str();
  try {
    const char* end = Assimp::fast_atoreal_move<Real, NumberError>(first, out);
    // The reader stops at the first character it cannot use, so a number followed by other text
    // counts as refused: 12abc ends after 2 characters of 5.
    return end == first + word.size();
  } catch (const NumberError&) {
    return false;
  }
}

// Comparing bits tells 0 from -0 and lets equal NaNs match, which == on the values would not do.
std::uint32_t bits(float v) {
  return std::bit_cast<std::uint32_t>(v);
}
std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

template <typename Real>
void expectSameAsAssimp(const std::string& word) {
  // The quotes keep the empty word visible in a failure message.
  SCOPED_TRACE("'" + word + "'");
  Real ours = 0;
  Real theirs = 0;
  const bool oursOk = parseFastReal(word, ours);
  const bool theirsOk = assimpReads(word, theirs);
  // A failed assertion leaves only this helper, so the caller goes on with the next word. The
  // values are compared only when both readers accepted the word.
  ASSERT_EQ(oursOk, theirsOk);
  if (!oursOk) return;
  EXPECT_EQ(bits(ours), bits(theirs));
}

// Words at every branch of the reader: signs, special values, commas, trailing dots, exponents,
// more than 15 fraction digits, 64-bit overflow, and words that are only partly numbers.
const std::vector<std::string> kWords = {"0",
                                         "-0",
                                         "+0",
                                         "1",
                                         "-1",
                                         "42",
                                         "3.25",
                                         "-3.25",
                                         ".5",
                                         "-.5",
                                         ",5",
                                         "1,5",
                                         "1.",
                                         "1,",
                                         "1..",
                                         ".",
                                         ",",
                                         "-",
                                         "+",
                                         "",
                                         "e5",
                                         "1e5",
                                         "1E-5",
                                         "1e+5",
                                         "1e",
                                         "1e-",
                                         "1.5e3x",
                                         "2.5e-40",
                                         "1e39",
                                         "1e400",
                                         "nan",
                                         "NaN",
                                         "-nan",
                                         "nanx",
                                         "inf",
                                         "-Inf",
                                         "INFINITY",
                                         "infinit",
                                         "infinityx",
                                         "0.1234567890123456789",
                                         "123456789012345678901234",
                                         "18446744073709551615",
                                         "18446744073709551616",
                                         "1e18446744073709551616",
                                         "0x10",
                                         "1 2",
                                         "12abc",
                                         "9.999999999e-1",
                                         "-1.17549435e-38",
                                         "3.4028235e38",
                                         "3.4028236e38",
                                         "0.000000000000000000001"};

// The two types have different ranges: 1e39 is beyond the largest float but well within double,
// while 1e400 is beyond both.
TEST(FastReal, ReadsEveryWordAsAssimpDoes) {
  for (const std::string& word : kWords) {
    expectSameAsAssimp<float>(word);
    expectSameAsAssimp<double>(word);
  }
}

// Numbers as exporters write them (%g, %e, %f at several precisions) over a spread of magnitudes,
// where rounding differences would show.
TEST(FastReal, ReadsExportedNumbersToTheSameBits) {
  const char* formats[] = {"%.6g", "%.9g", "%.17g", "%e", "%.3f", "%.12f"};
  // The fixed start makes every run test the same words, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (int i = 0; i < 4000; ++i) {
    // Unsigned arithmetic wraps at 32 bits, which this generator depends on. The first round gives
    // 87628868, hence a mantissa of about -0.4796 and an exponent of -5.
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^24 lie in [0, 1), so the mantissa lies in [-0.5, 0.5) and
    // both signs occur.
    const double mantissa = double(state >> 8) / double(1u << 24) - 0.5;
    // The remainder is 0 to 20, so the exponent runs from -10 to 10.
    const int exponent = int(state % 21) - 10;
    const double value = mantissa * std::pow(10.0, exponent);
    // The longest word, a negative ten-digit number with 12 decimals, has 24 characters and fits.
    char word[64];
    // The formats take turns, so each value is written in one of them and each format gets about
    // 667 values.
    std::snprintf(word, sizeof word, formats[i % 6], value);
    expectSameAsAssimp<float>(word);
    expectSameAsAssimp<double>(word);
  }
}

}  // namespace
