/*
 * Draws a progress line that overwrites itself. The caller reports counts through update, which
 * limits how often draw runs; draw asks for the terminal's width, and render and fit turn the
 * numbers into text of that width. Ending with finish matters, because until then the cursor stays
 * on the bar's line.
 */
#include "tools/varnex/ProgressBar.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>

#include "tools/varnex/ErrorStream.h"

namespace varnex::cli {
namespace {

constexpr int kBarWidth = 24;

// Rounds to whole seconds and shows hours only when there are some: 4.8 gives "0:05", 65 gives
// "1:05", 3725 gives "1:02:05".
std::string clockText(double seconds) {
  long s = static_cast<long>(std::lround(seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

// Standard error goes through ErrorStream, so that the tool's next line knows the bar left its
// line open.
void emit(FILE* stream, const std::string& text) {
  if (stream == stderr) {
    ErrorStream::write(text);
  } else {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
  }
}

}  // namespace

ProgressBar::ProgressBar(FILE* stream, std::size_t total, bool enabled)
    : stream_(stream),
      total_(total),
      enabled_(enabled && stream != nullptr),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

std::string ProgressBar::render(std::size_t done, std::size_t total, double elapsedSeconds) {
  // Keeps done within total; otherwise the unsigned subtractions below, for the padding and the
  // remaining items, would wrap around.
  done = std::min(done, total);
  // Rounded down, so the bar is full only when everything is done: 40 of 100 fills 40 * 24 / 100 =
  // 9 cells. A total of 0 shows a full bar and avoids the division.
  int filled = total == 0 ? kBarWidth : static_cast<int>(done * kBarWidth / total);
  std::string out = "[";
  out.append(filled, '#');
  out.append(kBarWidth - filled, '-');
  out += "]  ";
  std::string totalText = std::to_string(total);
  std::string doneText = std::to_string(done);
  out.append(totalText.size() - doneText.size(), ' ');
  out += doneText + "/" + totalText + "  ";
  if (done == 0 || elapsedSeconds <= 0) {
    out += "-- files/s  ETA --";
    return out;
  }
  // With 40 of 100 done after 3.2 seconds the rate is 12.5, and the 60 left take 4.8 seconds,
  // shown as "0:05".
  double rate = static_cast<double>(done) / elapsedSeconds;
  char rateText[32];
  std::snprintf(rateText, sizeof rateText, "%.1f", rate);
  out += rateText;
  out += " files/s  ETA ";
  out += clockText(static_cast<double>(total - done) / rate);
  return out;
}

std::string ProgressBar::fit(const std::string& text, std::size_t columns) {
  if (columns == 0) return text + "   ";
  const std::size_t width = columns - 1;
  std::string out = text;
  if (out.size() > width && out.front() == '[') {
    // Cuts up to the count, including the blanks that align it. The 59-character line for 40 of
    // 100 at 12.5 files/s does not fit 50 columns, so its last 30 characters remain, padded to 49.
    const std::size_t barEnd = out.find("]  ");
    if (barEnd != std::string::npos) out.erase(0, out.find_first_not_of(' ', barEnd + 1));
  }
  if (out.size() > width) out.resize(width);
  out.append(width - out.size(), ' ');
  return out;
}

void ProgressBar::draw(std::size_t done) {
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Asked at each draw: the terminal may be resized meanwhile.
  std::size_t columns = 0;
  winsize size{};
  if (ioctl(fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
  emit(stream_, "\r" + fit(render(done, total_, elapsed), columns));
}

void ProgressBar::update(std::size_t done) {
  // Recorded even when nothing is drawn, so that finish shows the latest count and not the last
  // one drawn.
  lastDone_ = done;
  if (!enabled_ || finished_) return;
  auto now = std::chrono::steady_clock::now();
  if (done < total_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  draw(done);
}

void ProgressBar::finish() {
  if (!enabled_ || finished_) return;
  finished_ = true;
  draw(lastDone_);
  emit(stream_, "\n");
}

}  // namespace varnex::cli
