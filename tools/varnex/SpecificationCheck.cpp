#include "tools/varnex/SpecificationCheck.h"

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

}  // namespace varnex::cli
