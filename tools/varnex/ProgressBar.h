#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace varnex::cli {

// A one-line progress bar (count, rate, time left) redrawn in place with "\r". Drawn only when
// enabled, which the caller sets when the stream is a terminal, so logs and pipes stay clean.
class ProgressBar {
 public:
  ProgressBar(FILE* stream, std::size_t total, bool enabled);
  // Redraws with done items finished, at most ten times a second (and always for the last item).
  void update(std::size_t done);
  // Draws the final state and ends the line; later calls do nothing.
  void finish();

  // The bar's text for done of total after elapsed seconds, without "\r" or line end, e.g.
  // "[########------------]  40/100  12.5 files/s  ETA 0:05". Rate and ETA show "--" before the
  // first item is done.
  static std::string render(std::size_t done, std::size_t total, double elapsedSeconds);
  // The rendered text made to fit a terminal of columns columns, leaving the last one free (a
  // line that fills it wraps on some terminals, and each redraw would pile up a line): without
  // the bar when it does not fit, then cut; padded with blanks to that width, so that a redraw
  // wipes what a longer text left. columns 0 (unknown): the text and three blanks.
  static std::string fit(const std::string& text, std::size_t columns);

 private:
  FILE* stream_;
  std::size_t total_;
  bool enabled_;
  bool finished_ = false;
  std::size_t lastDone_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  void draw(std::size_t done);
};

}  // namespace varnex::cli
