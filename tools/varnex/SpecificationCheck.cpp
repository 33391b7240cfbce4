/*
 * Answers once per run whether parts can be described, from a check started beside the work, from
 * a complete first signature, or from a check made on demand.
 */
#include "tools/varnex/SpecificationCheck.h"

#include <future>
#include <optional>
#include <string>

#include "tools/api/SpecificationProbe.h"
#include "tools/varnex/Diagnostics.h"

namespace varnex::cli {

bool SpecificationCheck::usable() {
  std::string error;
  if (const std::optional<SpecificationId> id = SpecificationProbe::current(error)) {
    Diagnostics::detail("specification: " + id->text() + " from " + SpecificationProbe::location());
    return true;
  }
  Diagnostics::note("cannot describe parts: " + error);
  return false;
}

SpecificationCheck::SpecificationCheck(bool beside) {
  if (beside || Diagnostics::verbosity() == Verbosity::Verbose) {
    running_ = std::async(std::launch::async, &SpecificationCheck::usable);
  }
}

bool SpecificationCheck::usableAfter(bool complete) {
  if (!answer_) {
    if (running_.valid()) {
      // A future's get works only once, so the answer is stored for later calls.
      answer_ = running_.get();
    } else {
      // A complete signature skips the check.
      answer_ = complete || usable();
    }
  }
  return *answer_;
}

}  // namespace varnex::cli
