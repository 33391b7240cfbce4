/*
 * Splits a byte range into lines while holding little more than a chunk and the unread rest. next
 * searches buffer_ from at_ for a line end and calls refill when there is none; refill drops the
 * bytes already given, which is why a returned view lasts only until the next call. wordsOf works
 * on such a view and copies no text.
 */
#include "tools/import/detail/TextLines.h"

#include <algorithm>

namespace varnex::import::detail {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

}  // namespace

// Only a reference to source is kept, so it must outlive this object.
TextLines::TextLines(const ByteSource& source, std::uint64_t begin, std::uint64_t end,
                     std::size_t maxLine)
    : source_(source), offset_(begin), end_(end), maxLine_(maxLine) {}

bool TextLines::refill() {
  // The unread part of the buffer moves to its front; the next chunk goes after it.
  buffer_.erase(0, at_);
  at_ = 0;
  // False with failed_ unset means the range is used up, which next tells apart from a read error.
  if (offset_ >= end_) return false;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, end_ - offset_));
  std::string chunk;
  // No bytes before end_ means the source is shorter than promised, so it counts as a failure.
  if (!source_(offset_, n, chunk) || chunk.empty()) {
    failed_ = true;
    return false;
  }
  offset_ += chunk.size();
  buffer_ += chunk;
  return true;
}

TextLines::Status TextLines::next(std::string_view& line) {
  if (failed_) return Status::ReadError;
  std::size_t searched = at_;
  for (;;) {
    const std::size_t eol = buffer_.find('\n', searched);
    if (eol != std::string::npos) {
      std::size_t stop = eol;
      if (stop > at_ && buffer_[stop - 1] == '\r') --stop;
      // at_ stays where it is, so a further call gives TooLong again.
      if (stop - at_ > maxLine_) return Status::TooLong;
      line = std::string_view(buffer_).substr(at_, stop - at_);
      at_ = eol + 1;
      ++lines_;
      return Status::Line;
    }
    // The extra byte leaves room for a '\r' whose '\n' is not read yet: with a bound of 80, 81
    // unread bytes may still be a valid line.
    if (buffer_.size() - at_ > maxLine_ + 1) return Status::TooLong;
    // Counted from the front, where refill puts the unread bytes: at_ 100 in a buffer of 130
    // resumes at 30.
    searched = buffer_.size() - at_;
    if (!refill()) {
      if (failed_) return Status::ReadError;
      if (at_ == buffer_.size()) return Status::End;
      // The last line, without a line end.
      std::size_t stop = buffer_.size();
      if (stop > at_ && buffer_[stop - 1] == '\r') --stop;
      line = std::string_view(buffer_).substr(at_, stop - at_);
      at_ = buffer_.size();
      ++lines_;
      return Status::Line;
    }
    // refill moved the unread bytes to the front: resume the search where it stopped.
  }
}

std::size_t wordsOf(std::string_view line, std::string_view* out, std::size_t max) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // Only blanks were left, so they make no empty word.
    if (i == start) break;
    if (n == max) return max + 1;
    out[n++] = line.substr(start, i - start);
  }
  return n;
}

}  // namespace varnex::import::detail
