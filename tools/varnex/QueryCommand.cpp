/*
 * Computes one part's query string and prints it, but only after the specification check and the
 * part itself have both succeeded, so a failing run leaves the output empty.
 */
#include "tools/varnex/QueryCommand.h"

#include "tools/api/SignatureComputer.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/SpecificationCheck.h"
#include "tools/varnex/StdinSpool.h"

namespace varnex::cli {

std::string QueryCommand::summary() const {
  return "Print the one-line query string of a part: its signature values, one blank apart, "
         "starting with the triangle count";
}

void QueryCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("file", file_, "Part file (- reads it from standard input)")->required();
  common_.addTo(*command);
}

int QueryCommand::run(FILE* out) {
  // The line holds no entries that tell whether the signature is complete: the check runs
  // beside the work.
  SpecificationCheck check(true);
  std::string line;
  StdinSpool stdinPart;
  std::string source;
  PartSignature part;
  // A failure to resolve the input puts its reason in part.error and skips the computation, so it
  // is reported below like a failure of the part itself.
  if (stdinPart.resolve(file_, source, part.error)) {
    part = SignatureComputer::query(source, common_.import, line);
  }
  // Set after the result has replaced part, so that messages name the argument as it was typed,
  // "-" included, and not the source it was resolved to.
  part.file = file_;
  if (!check.usableAfter(false)) return 1;
  Diagnostics::report(part);
  if (!part.ok()) return 1;
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
  return 0;
}

}  // namespace varnex::cli
