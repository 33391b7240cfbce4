/*
 * Checks a string that stores whole code points and converts at its edges: narrow text is read and
 * written as Latin-1, and UTF-8 has its own pair of conversions. ConvertToChar returns a pointer
 * into a narrow form that must follow each change of the string. BuildFromNum replaces the content
 * with one formatted number; it returns 0 on success, or a negative value and an empty string when
 * it refuses the format. The tests compare code points through Chars() where the narrow form would
 * lose information.
 */
#include "platform/kit/TAVUnicodeString.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

TEST(TAVUnicodeString, NarrowTextIsLatin1) {
  const TAVUnicodeString s("\xD8 caf\xE9");
  EXPECT_EQ(s.Chars(), U"\u00D8 caf\u00E9");
  // Six bytes give six characters, while the UTF-8 form takes eight bytes because \xD8 and \xE9
  // need two each.
  EXPECT_EQ(s.GetLengthInChar(), 6);
  EXPECT_EQ(s.ToUtf8(), "\xC3\x98 caf\xC3\xA9");
  EXPECT_STREQ(s.ConvertToChar(), "\xD8 caf\xE9");
  EXPECT_TRUE(s == "\xD8 caf\xE9");
}

TEST(TAVUnicodeString, NullAndEmptyNarrowTextGiveTheEmptyString) {
  // The cast gives null a pointer type, so that the narrow text constructor is the one chosen.
  EXPECT_TRUE(TAVUnicodeString(static_cast<const char*>(nullptr)).IsEmpty());
  TAVUnicodeString s("abc");
  s = "";
  EXPECT_TRUE(s.IsEmpty());
  s = "abc";
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ(s.ConvertToChar(), "");
  EXPECT_TRUE(s == static_cast<const char*>(nullptr));
  EXPECT_TRUE(s == "");
}

TEST(TAVUnicodeString, ConvertToCharGivesQuestionMarkAboveLatin1) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\xAC5" would
  // be a single escape. The six characters are the euro sign, 5, a space, U+00FF, a space and
  // U+1D11E, and the first and last have no Latin-1 form.
  const auto s = TAVUnicodeString::FromUtf8(
      "\xE2\x82\xAC"
      "5 \xC3\xBF \xF0\x9D\x84\x9E");
  EXPECT_EQ(s.GetLengthInChar(), 6);
  EXPECT_STREQ(s.ConvertToChar(), "?5 \xFF ?");
  EXPECT_STREQ(static_cast<const char*>(s), "?5 \xFF ?");
}

TEST(TAVUnicodeString, NarrowFormFollowsEveryChange) {
  TAVUnicodeString s("one");
  // This pointer is compared only while the string is unchanged. After each change the text is
  // fetched again, since the old narrow form may be gone.
  const char* first = s.ConvertToChar();
  EXPECT_EQ(s.ConvertToChar(), first);  // unchanged string: same text, no rebuild
  s.Append(TAVUnicodeString("two"));
  EXPECT_STREQ(s.ConvertToChar(), "onetwo");
  s = "three";
  EXPECT_STREQ(s.ConvertToChar(), "three");
  s.BuildFromNum(12, "%d");
  EXPECT_STREQ(s.ConvertToChar(), "12");
  s = TAVUnicodeString("four");
  EXPECT_STREQ(s.ConvertToChar(), "four");
  TAVUnicodeString other("five");
  s = std::move(other);
  EXPECT_STREQ(s.ConvertToChar(), "five");
  s.BuildFromNum(1, "%s");  // refused: emptied
  EXPECT_STREQ(s.ConvertToChar(), "");
}

TEST(TAVUnicodeString, EqualityIsOnCharactersNotOnTheirNarrowForm) {
  const auto euro = TAVUnicodeString::FromUtf8("\xE2\x82\xAC");
  // The euro sign narrows to "?", so comparing narrow forms would wrongly report equality here.
  EXPECT_FALSE(euro == "?");
  EXPECT_TRUE(euro != "?");
  EXPECT_FALSE(euro == "\xAC");  // low byte of U+20AC
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"abc", "abc", true}, {"abc", "ab", false}, {"ab", "abc", false},
      {"", "", true},       {"a", "b", false},    {"\xD8", "\xD8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const TAVUnicodeString a(c.a), b(c.b);
    EXPECT_EQ(a == c.b, c.equal);
    EXPECT_EQ(a != c.b, !c.equal);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a != b, !c.equal);
    // Compare gives 2 for equal and 0 for different strings. This is not the strcmp convention,
    // where 0 means equal.
    EXPECT_EQ(a.Compare(b), c.equal ? 2 : 0);
    EXPECT_EQ(b.Compare(a), c.equal ? 2 : 0);
  }
}

TEST(TAVUnicodeString, AppendAndPlus) {
  TAVUnicodeString s("ab");
  TAVUnicodeString& back = s.Append(TAVUnicodeString("cd"));
  EXPECT_EQ(&back, &s);
  EXPECT_TRUE(s == "abcd");
  // The string is both source and target, so the length to copy must be fixed before it grows: 4
  // characters become 8.
  s.Append(s);
  EXPECT_TRUE(s == "abcdabcd");
  s.Append(TAVUnicodeString());
  EXPECT_TRUE(s == "abcdabcd");

  const TAVUnicodeString base("key");
  const TAVUnicodeString joined = base + "_\xD8";
  EXPECT_TRUE(base == "key");
  EXPECT_EQ(joined.Chars(), U"key_\u00D8");
  // A null operand adds nothing, just as null text gives the empty string.
  EXPECT_TRUE((base + nullptr) == "key");
}

TEST(TAVUnicodeString, Utf8Decoding) {
  // Bytes that cannot belong to a valid sequence each become one U+FFFD: E0 80 AF gives three,
  // since 80 may not follow E0. A valid start that breaks off gives a single U+FFFD for all its
  // bytes, and decoding resumes at the byte that broke it, so E2 82 followed by A gives U+FFFD and
  // A.
  const struct {
    const char* name;
    // A std::string rather than a pointer, so that the case with an embedded nul keeps all three
    // bytes.
    std::string utf8;
    std::u32string expected;
  } cases[] = {
      {"ascii", "A z", U"A z"},
      {"two bytes", "\xC3\xA9", U"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", U"\u20AC"},
      {"four bytes", "\xF0\x9D\x84\x9E", U"\U0001D11E"},
      {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"nul kept", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
      {"lone continuation", "\x80", U"\uFFFD"},
      {"overlong two bytes", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xF5\xFF", U"\uFFFD\uFFFD"},
      {"truncated at end", "ab\xE2\x82", U"ab\uFFFD"},
      {"truncated before ascii",
       "\xE2\x82"
       "A",
       U"\uFFFDA"},
      {"truncated four bytes",
       "\xF0\x9D\x84"
       "\xC3\xA9",
       U"\uFFFD\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TAVUnicodeString::FromUtf8(c.utf8).Chars(), c.expected);
  }
}

TEST(TAVUnicodeString, Utf8RoundTrip) {
  const std::string utf8 = "x\xC3\x98\xE2\x82\xAC\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBFz";
  const auto s = TAVUnicodeString::FromUtf8(utf8);
  // The 15 bytes hold sequences of 1, 2, 3, 4, 4 and 1 bytes, hence six characters.
  EXPECT_EQ(s.GetLengthInChar(), 6);
  EXPECT_EQ(s.ToUtf8(), utf8);
}

TEST(TAVUnicodeString, BuildFromNumInt) {
  // Text around the conversion is kept, %% gives one percent sign, and bytes above 0x7F in the
  // format are read as Latin-1. The width of 300 expects 299 spaces and the digit, so the output
  // may not be cut at a small fixed size.
  const struct {
    int value;
    const char* format;
    std::string expected;
  } cases[] = {
      {42, "%d", "42"},
      {-7, "%5d", "   -7"},
      {-7, "%-4d|", "-7  |"},
      {3, "%03d", "003"},
      {7, "%+i", "+7"},
      {INT_MIN, "%d", "-2147483648"},
      {INT_MAX, "%d", "2147483647"},
      {-1, "%x", "ffffffff"},
      {255, "%#X", "0XFF"},
      {8, "%o", "10"},
      {-1, "%u", "4294967295"},
      {5, "%.3d", "005"},
      {12, "Count %d items", "Count 12 items"},
      {5, "%d%%", "5%"},
      {5, "%%%d", "%5"},
      {9, "\xD8%d",
       "\xD8"
       "9"},
      {7, "%300d", std::string(299, ' ') + "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Starts with other text to show that the result replaces the content and is not appended to
    // it.
    TAVUnicodeString s("old");
    EXPECT_EQ(s.BuildFromNum(c.value, c.format), 0);
    EXPECT_STREQ(s.ConvertToChar(), c.expected.c_str());
    EXPECT_EQ(s.GetLengthInChar(), static_cast<int>(c.expected.size()));
  }
}

TEST(TAVUnicodeString, BuildFromNumDouble) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 0.25 is exact in binary and so a true tie, which rounds to 0.2. -0.04 rounds to zero but keeps
  // its sign. The last case pads the three characters of 1.5 with 197 spaces to reach width 200.
  const struct {
    double value;
    const char* format;
    std::string expected;
  } cases[] = {
      {10.0, "%.1f", "10.0"},       {0.25, "%.1f", "0.2"},  // ties go to even
      {-0.04, "%.1f", "-0.0"},      {3.14159, "%g", "3.14159"},
      {1e20, "%g", "1e+20"},        {0.0001, "%G", "0.0001"},
      {2.0, "%e", "2.000000e+00"},  {2.0, "%E", "2.000000E+00"},
      {1.0, "%a", "0x1p+0"},        {1.5, "%lf", "1.500000"},
      {1.5, "%F", "1.500000"},      {1.5, "%+08.2f", "+0001.50"},
      {nan, "%f", "nan"},           {-inf, "%g", "-inf"},
      {0.5, "v=%.2f%%", "v=0.50%"}, {1.5, "%200.1f", std::string(197, ' ') + "1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    TAVUnicodeString s("old");
    EXPECT_EQ(s.BuildFromNum(c.value, c.format), 0);
    EXPECT_STREQ(s.ConvertToChar(), c.expected.c_str());
  }
}

TEST(TAVUnicodeString, BuildFromNumWritesTheWholeOfALongNumber) {
  TAVUnicodeString s;
  // Stops the test on failure, because the string would then be empty and have no first character
  // to read. 1e300 has 301 digits before the point.
  ASSERT_EQ(s.BuildFromNum(1e300, "%.0f"), 0);
  EXPECT_EQ(s.GetLengthInChar(), 301);
  EXPECT_EQ(s.Chars()[0], U'1');
}

TEST(TAVUnicodeString, BuildFromNumRefusesFormatsThatDoNotFormatOneNumberOfTheType) {
  // A format needs exactly one conversion, and it must fit an int. Length modifiers such as %ld
  // would read another type, * would take an argument that is not passed, and %n would write
  // through a pointer. Width and precision are bounded too: 300 is accepted in the test above,
  // 99999 is not.
  const char* intRefused[] = {
      nullptr, "",    "plain", "%",    "%5",  "%d%", "%d %d",   "%f",
      "%g",    "%s",  "%c",    "%p",   "%n",  "%ld", "%lld",    "%hd",
      "%zd",   "%jd", "%*d",   "%.*d", "%'d", "%5%", "%99999d", "%.99999d",
  };
  for (const char* format : intRefused) {
    SCOPED_TRACE(format != nullptr ? format : "(null)");
    TAVUnicodeString s("old");
    EXPECT_LT(s.BuildFromNum(1, format), 0);
    EXPECT_TRUE(s.IsEmpty());
  }
  // %lf is accepted for a double, but %Lf would read a long double and is refused. A precision of
  // 5000 is beyond the limit as well.
  const char* doubleRefused[] = {
      nullptr, "",     "%",   "%d",   "%i",  "%x",   "%u",        "%s",
      "%Lf",   "%llf", "%hf", "%.*f", "%*g", "%g%g", "%f and %f", "%.5000f",
  };
  for (const char* format : doubleRefused) {
    SCOPED_TRACE(format != nullptr ? format : "(null)");
    TAVUnicodeString s("old");
    EXPECT_LT(s.BuildFromNum(1.0, format), 0);
    EXPECT_TRUE(s.IsEmpty());
  }
}

TEST(TAVUnicodeString, BuildFromNumUsesADecimalPointWhateverTheLocale) {
  // A null name only queries the locale. The result is copied because later setlocale calls may
  // overwrite the text it points to.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
#ifdef VARNEX_TEST_LOCALE_DIR
  // The build makes de_DE.UTF-8 there; glibc reads LOCPATH at each setlocale.
  setenv("LOCPATH", VARNEX_TEST_LOCALE_DIR, 1);
#endif
  // Names differ between systems; the first one that setlocale accepts is used.
  const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
  bool switched = false;
  for (const char* name : commaLocales) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      switched = true;
      break;
    }
  }
  if (!switched) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  TAVUnicodeString s;
  const int rc = s.BuildFromNum(2.5, "%.1f");
  // The locale belongs to the whole process, so it is put back before the checks, which need only
  // the stored rc and s.
  std::setlocale(LC_NUMERIC, saved.c_str());
#ifdef VARNEX_TEST_LOCALE_DIR
  unsetenv("LOCPATH");
#endif
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(s == "2.5");
}

}  // namespace
