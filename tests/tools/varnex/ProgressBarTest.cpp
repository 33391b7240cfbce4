/*
 * Checks the progress line at three levels: the text made from counts and seconds, its fitting to
 * a terminal width, and the bytes a bar writes to a stream. The first two are compared as exact
 * strings, so a change of spacing or rounding fails here.
 */
#include "tools/varnex/ProgressBar.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace varnex::cli {
namespace {

TEST(ProgressBar, RendersCountRateAndTimeLeft) {
  struct Case {
    std::size_t done;
    std::size_t total;
    double seconds;
    const char* text;
  };
  // The bar has 24 cells, so 5 of 10 fills 12. At 1 of 1000 after 10 seconds, the 999 files left
  // at 0.1 per second take 9990 seconds, or 2:46:30.
  const Case cases[] = {
      {0, 10, 0.0, "[------------------------]   0/10  -- files/s  ETA --"},
      {5, 10, 2.0, "[############------------]   5/10  2.5 files/s  ETA 0:02"},
      {10, 10, 4.0, "[########################]  10/10  2.5 files/s  ETA 0:00"},
      {12, 10, 4.0, "[########################]  10/10  2.5 files/s  ETA 0:00"},  // clamped
      {1, 1000, 10.0, "[------------------------]     1/1000  0.1 files/s  ETA 2:46:30"},
      {0, 0, 1.0, "[########################]  0/0  -- files/s  ETA --"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressBar::render(c.done, c.total, c.seconds), c.text);
  }
}

TEST(ProgressBar, FitsTheTerminalWidthLeavingTheLastColumnFree) {
  const std::string text = "[############------------]   5/10  2.5 files/s  ETA 0:02";
  struct Case {
    std::size_t columns;
    std::string fitted;
  };
  // The text is 56 characters long. At 57 columns it just fits; at 56 only 55 are usable, so the
  // bar is dropped and the remaining 27 characters are padded. Narrower widths cut the end.
  const Case cases[] = {
      {0, text + "   "},  // width unknown
      {80, text + std::string(79 - text.size(), ' ')},
      {text.size() + 1, text},
      {text.size(), "5/10  2.5 files/s  ETA 0:02" + std::string(text.size() - 1 - 27, ' ')},
      {20, "5/10  2.5 files/s  "},
      {8, "5/10  2"},
      {1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressBar::fit(text, c.columns), c.fitted) << c.columns;
  }
}

TEST(ProgressBar, DrawsNothingWhenDisabled) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    ProgressBar bar(f, 3, false);
    bar.update(1);
    bar.update(3);
    bar.finish();
  }
  EXPECT_EQ(std::ftell(f), 0);
  {
    ProgressBar bar(f, 3, true);
    bar.update(3);  // the last item is always drawn
    bar.finish();
    bar.finish();
  }
  // Repositioning is required between writing to a stream and reading from it.
  std::rewind(f);
  char text[256] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::string s(text, n);
  EXPECT_EQ(s.front(), '\r');
  EXPECT_EQ(s.back(), '\n');
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1);
  EXPECT_NE(s.find("3/3"), std::string::npos) << s;
  std::fclose(f);
}

}  // namespace
}  // namespace varnex::cli
