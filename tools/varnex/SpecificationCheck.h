#pragma once

#include <future>
#include <optional>

namespace varnex::cli {

// Whether the commands that describe parts can run, said once per run.
class SpecificationCheck {
 public:
  // True when parts can be described; otherwise one line on standard error saying why not
  // ("varnex: cannot describe parts: no specification file at PATH"), and false, so that a run
  // says it once rather than once per file. When verbose, says which specification it is.
  static bool usable();

  // The check of one run. It costs as much as a small part's signature, and a signature that
  // came out complete shows the specification usable: so it runs beside the run's work only when
  // verbose (to say which specification is used), else only where the run's first signatures
  // were not complete (to tell a bad specification from a bad file). beside: always beside the
  // work (for a run that cannot tell whether its signatures are complete).
  explicit SpecificationCheck(bool beside = false);
  // usable() for the run whose first signatures were complete or not, asked once or more (the
  // check runs at most once).
  bool usableAfter(bool complete);

 private:
  std::future<bool> running_;
  std::optional<bool> answer_;
};

}  // namespace varnex::cli
