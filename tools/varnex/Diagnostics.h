#pragma once

#include <string>
#include <string_view>

#include "tools/parts/PartSignature.h"

namespace varnex::cli {

// How much the tool says on standard error besides results and errors.
enum class Verbosity {
  Quiet,    // -q: errors only (no warnings, progress, summaries)
  Normal,   // errors, warnings, progress and summaries
  Verbose,  // -v: also the library's traces and what the run uses (worker program, specification)
};

// The tool's messages on standard error, one line each, "varnex: " first, each starting on a
// line of its own.
class Diagnostics {
 public:
  // "varnex: <subject>: <message>". Always shown.
  static void error(const std::string& subject, const std::string& message);
  // "varnex: <subject>: warning: <message>". Hidden when quiet.
  static void warning(const std::string& subject, const std::string& message);
  // The part's warnings and, when it failed, its error line.
  static void report(const PartSignature& part);
  // "varnex: <message>". Always shown (a failure without a subject).
  static void note(const std::string& message);
  // "varnex: <message>", a summary or a remark. Hidden when quiet.
  static void info(const std::string& message);
  // "varnex: <message>", what a run uses. Shown only when verbose.
  static void detail(const std::string& message);

  // A trace line of the library, as it came, after "varnex: <subject>: " when the thread that
  // gave it is working on a subject (TraceContext). Always shown (traces are asked for).
  static void trace(std::string_view message);
  // True when VARNEX_TRACE asks the platform for traces (set, not empty, not "0"): the tool
  // then takes them itself, so that they name their files too.
  static bool tracesAskedByEnvironment();

  // Sets the level for the rest of the process; called by the tool once, before any thread.
  static void setVerbosity(Verbosity level);
  // The level set, Normal by default.
  static Verbosity verbosity();
};

}  // namespace varnex::cli
