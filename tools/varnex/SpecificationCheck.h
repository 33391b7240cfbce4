#pragma once

namespace varnex::cli {

// Whether the commands that describe parts can run, said once per run.
class SpecificationCheck {
 public:
  // True when parts can be described; otherwise one line on standard error saying why not
  // ("varnex: cannot describe parts: no specification file at PATH"), and false, so that a run
  // says it once rather than once per file. When verbose, says which specification it is.
  static bool usable();
};

}  // namespace varnex::cli
