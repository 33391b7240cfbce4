#include "tools/varnex/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace varnex::cli {
namespace {

TEST(TerminalText, EscapesWhatATerminalWouldActOnAndKeepsPrintableText) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"parts/bracket-01.stl", "parts/bracket-01.stl"},
      {"", ""},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},  // an escape in the output is never a name's own text
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa9", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa9"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},                             // CSI of the C1 range, in UTF-8
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},              // U+00A0 is printable
      {"lone\x9b", "lone\\x9b"},                     // not UTF-8: an 8-bit terminal's CSI
      {"\xc3", "\\xc3"},                             // cut sequence
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText::escape(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace varnex::cli
