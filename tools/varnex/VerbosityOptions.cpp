/*
 * Binds two flags to members that level() turns into one Verbosity, so level() reflects the
 * command line only after parsing.
 */
#include "tools/varnex/VerbosityOptions.h"

namespace varnex::cli {

void VerbosityOptions::addTo(CLI::App& command) {
  CLI::Option* quiet = command.add_flag(
      "-q,--quiet", quiet_, "Errors only: no warnings, progress bar, summary or remarks");
  CLI::Option* verbose =
      command.add_flag("-v,--verbose", verbose_,
                       "Also the library's traces (as --trace, each naming its file) and what the "
                       "run uses: the import worker program and the specification");
  // Giving both flags is a parse error, so the order of tests in level() does not decide between
  // them.
  quiet->excludes(verbose);
}

Verbosity VerbosityOptions::level() const {
  if (quiet_) return Verbosity::Quiet;
  return verbose_ ? Verbosity::Verbose : Verbosity::Normal;
}

}  // namespace varnex::cli
