#pragma once

#include <string>

#include "tools/varnex/PartSignature.h"

namespace varnex::cli {

// Text forms of a part's signature for standard output.
class SignatureFormatter {
 public:
  // A header line with the file name, then one line per entry: two blanks, the key padded to the
  // widest key of the part, two blanks and the value. Every line ends with "\n".
  static std::string table(const PartSignature& part);
  // One JSON object on one line ending with "\n": "file", "result" (the code as an int),
  // "entries" ([[key, value], ...] in order), "error" when the file failed and "warnings" when
  // there are any. Bytes that are not UTF-8 are replaced by U+FFFD, so the line always parses.
  static std::string jsonLine(const PartSignature& part);
};

}  // namespace varnex::cli
