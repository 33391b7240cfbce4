#pragma once

#include <string>
#include <string_view>

namespace varnex::cli {

// Text from outside (file names, stored paths) made safe to print on a terminal: a name cannot
// move the cursor, clear the screen or start an escape sequence.
class TerminalText {
 public:
  // Gives text with control characters (C0, DEL, and the C1 range U+0080 to U+009F) and bytes
  // that are not valid UTF-8 written as escapes: \n, \r, \t, otherwise \xHH per byte; a backslash
  // is doubled so that an escape cannot be mistaken for a name. Printable UTF-8 is kept as it is.
  static std::string escape(std::string_view text);
};

}  // namespace varnex::cli
