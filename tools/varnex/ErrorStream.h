#pragma once

#include <string_view>

namespace varnex::cli {

// The process's standard error, shared by the tool's own lines and by whatever the process prints
// on standard output while a StdoutGuard forwards it here. It remembers whether the last byte it
// wrote ended a line, so that each of the tool's lines starts on a fresh one even after a library
// message without a line end or a progress bar. Safe to use from any thread.
class ErrorStream {
 public:
  // Writes text as one line: a line end first when the last byte written did not end a line,
  // then text, then a line end unless text ends with one. Standard output is flushed and what
  // waits to be forwarded is written first, so a message printed earlier comes out earlier.
  static void line(std::string_view text);
  // Writes bytes as they are (for a progress bar redrawn with "\r").
  static void write(std::string_view bytes);
  // True when nothing was written yet or the last byte written was a line end.
  static bool atLineStart();

  // Makes fd (the non-blocking read end of a pipe) the source of forwarded bytes; -1 for none.
  // The caller keeps fd open until it has set another source.
  static void forwardFrom(int fd);
  // Waits until the source is readable, then forwards what it holds. False at its end (every
  // writer closed), on a read error or when there is no source.
  static bool pump();
};

}  // namespace varnex::cli
