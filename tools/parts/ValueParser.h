#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnex::cli {

// Reads the blank-separated numbers of a signature or precondition value.
class ValueParser {
 public:
  // Replaces out with the numbers of text (separated by blanks or tabs; leading and trailing
  // blanks allowed, an empty text gives no number). False, with a reason in error, when a word is
  // not a number or a number is not finite; out is then unspecified.
  static bool parse(std::string_view text, std::vector<double>& out, std::string& error);
  // Same, narrowed to single precision (the values are printed with "%g", six digits).
  static bool parse(std::string_view text, std::vector<float>& out, std::string& error);
};

}  // namespace varnex::cli
