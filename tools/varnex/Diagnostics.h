#pragma once

#include <string>

#include "tools/parts/PartSignature.h"

namespace varnex::cli {

// The tool's messages on standard error, one line each, "varnex: " first, each starting on a
// line of its own.
class Diagnostics {
 public:
  // "varnex: <subject>: <message>".
  static void error(const std::string& subject, const std::string& message);
  // "varnex: <subject>: warning: <message>".
  static void warning(const std::string& subject, const std::string& message);
  // The part's warnings and, when it failed, its error line.
  static void report(const PartSignature& part);
  // "varnex: <message>".
  static void note(const std::string& message);
};

}  // namespace varnex::cli
