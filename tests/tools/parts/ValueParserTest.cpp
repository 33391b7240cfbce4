/*
 * Checks that blank-separated text is read into doubles or floats, the output vector's element
 * type choosing the precision. Refused text must return false and leave a message in error.
 */
#include "tools/parts/ValueParser.h"

#include <gtest/gtest.h>

namespace varnex::cli {
namespace {

TEST(ValueParser, ReadsBlankSeparatedNumbers) {
  struct Case {
    const char* text;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"1", {1}},
      {"0.25 -0.25 0.5", {0.25, -0.25, 0.5}},
      {"  1e-05\t2.5e+03  ", {1e-05, 2500}},  // "%g" exponents, tabs, blanks at both ends
      {"0.0833333 -0.0833333 0.166667 ", {0.0833333, -0.0833333, 0.166667}},  // mirror: ends blank
      {"1  2", {1, 2}},  // two blanks (an empty value between)
  };
  for (const Case& c : cases) {
    std::vector<double> out;
    std::string error;
    EXPECT_TRUE(ValueParser::parse(c.text, out, error)) << c.text << ": " << error;
    EXPECT_EQ(out, c.values) << c.text;
  }
}

TEST(ValueParser, RefusesWordsThatAreNotFiniteNumbers) {
  // Several of these words start with a valid number, so a word must be used up to its end: in
  // "2.5.1" the 2.5 reads well but ".1" is left over.
  for (const char* text : {"1 x", "1,5", "nan", "1 inf", "-inf", "0x", "1e", "2.5.1", "--1"}) {
    std::vector<double> out;
    std::string error;
    EXPECT_FALSE(ValueParser::parse(text, out, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(ValueParser, SinglePrecisionRefusesOverflow) {
  std::vector<float> out;
  std::string error;
  EXPECT_TRUE(ValueParser::parse("1 2.5", out, error));
  EXPECT_EQ(out, (std::vector<float>{1, 2.5f}));
  // 1e300 fits a double but lies beyond the largest float, about 3.4e38.
  EXPECT_FALSE(ValueParser::parse("1e300", out, error));
}

}  // namespace
}  // namespace varnex::cli
