/*
 * Checks, by tables of input and expected output, that text put into HTML cannot form markup or
 * invalid UTF-8, and that bytes become a base64 data URI.
 */
#include "tools/varnex/HtmlText.h"

#include <gtest/gtest.h>

namespace varnex::cli {
namespace {

TEST(HtmlText, EscapesMarkupAndQuotesAndKeepsValidText) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Well-formed sequences of two, three and four bytes pass unchanged, as do tab and newline.
  const Case cases[] = {
      {"plain/part.stl", "plain/part.stl"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b", "a&amp;b"},
      {"&amp;", "&amp;amp;"},  // an existing reference is text, escaped again
      {"x\" onerror=\"y", "x&quot; onerror=&quot;y"},
      {"it's", "it&#39;s"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA9", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA9"},
      {"tab\tline\n", "tab\tline\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlText::escape(c.in), c.out) << c.in;
}

TEST(HtmlText, ReplacesControlCharactersAndBytesThatAreNotUtf8) {
  // U+FFFD in UTF-8, expected once for each rejected byte, not once per sequence: the four bytes
  // F4 90 80 80 give four.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // The explicit length 3 keeps the NUL and the b after it; a bare literal would end at the NUL.
  const Case cases[] = {
      {std::string("a\0b", 3), "a" + r + "b"},
      {"a\rb\x1B[31m", "a" + r + "b" + r + "[31m"},
      {"\x7F", r},
      {"\xFF\xFE", r + r},
      {"\xC3", r},                          // cut short at the end
      {"\xC3<", r + "&lt;"},                // a lead byte cannot swallow markup
      {"\xC0\xBC", r + r},                  // overlong '<'
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlText::escape(c.in), c.out);
}

TEST(HtmlText, PngDataUriIsBase64WithPadding) {
  struct Case {
    std::vector<unsigned char> in;
    std::string out;
  };
  // FB FF BF splits into the six-bit values 62, 63, 62, 63, so "+/+/" pins the standard alphabet,
  // not the URL-safe one.
  const Case cases[] = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{0xFB, 0xFF, 0xBF, 0x00}, "+/+/AA=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlText::pngDataUri(c.in), "data:image/png;base64," + c.out);
  }
}

}  // namespace
}  // namespace varnex::cli
