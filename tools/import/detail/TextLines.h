#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/import/detail/StreamedRead.h"

namespace varnex::import::detail {

// The lines of a text read a chunk at a time, each without its line end ("\n" or "\r\n"); a
// line longer than the given bound is not read.
class TextLines {
 public:
  enum class Status { Line, End, TooLong, ReadError };

  // Lines of the bytes [begin, end) of source, of at most maxLine bytes each.
  TextLines(const ByteSource& source, std::uint64_t begin, std::uint64_t end, std::size_t maxLine);

  // The next line in line (valid until the next call), or why there is none.
  Status next(std::string_view& line);

  // Lines given so far.
  std::uint64_t lineNumber() const { return lines_; }

 private:
  bool refill();

  const ByteSource& source_;
  std::uint64_t offset_;
  std::uint64_t end_;
  std::size_t maxLine_;
  std::string buffer_;
  std::size_t at_ = 0;
  std::uint64_t lines_ = 0;
  bool failed_ = false;
};

// Whether c separates the words of a line (blanks other than the line end).
inline bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The blank-separated words of line into out, at most max of them (more gives max + 1 words).
std::size_t wordsOf(std::string_view line, std::string_view* out, std::size_t max);

}  // namespace varnex::import::detail
