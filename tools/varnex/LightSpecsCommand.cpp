/*
 * Describes each named part file in turn and prints the result as a table or as one JSON line.
 * Files are independent: a failure is reported and remembered for the exit status, and the loop
 * goes on.
 */
#include "tools/varnex/LightSpecsCommand.h"

#include "tools/lightspecs/LightSpecsFormatter.h"
#include "tools/lightspecs/PartLightSpecs.h"
#include "tools/parts/TraceContext.h"
#include "tools/varnex/Diagnostics.h"

namespace varnex::cli {

using varnex::lightspecs::LightSpecsFormatter;
using varnex::lightspecs::PartLightSpecs;

std::string LightSpecsCommand::summary() const {
  return kSummary;
}

void LightSpecsCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("files", files_, "Part files (STEP and IGES for holes; meshes: box only)")
      ->required();
  command->add_flag("--json", json_,
                    "One JSON object per file and line: \"file\", \"result\", \"holes\", "
                    "\"hole_kinds\", \"hole_box\", \"bounding_box\", \"reposition\", "
                    "\"sections\", \"warnings\", and \"error\" when the file failed");
  common_.addTo(*command);
  command->footer(
      "A file that cannot be read gives an error line on standard error and the other files go "
      "on; the exit status is then 1.");
}

int LightSpecsCommand::run(FILE* out) {
  bool failed = false;
  bool first = true;
  for (const std::string& file : files_) {
    // The scope object lives to the end of the iteration, so it spans the description, the
    // messages and the output of this file.
    const TraceContext::Scope tracing(file);
    lightspecs::PartLightSpecsResult part = PartLightSpecs::describe(file, common_.import);
    if (!part.ok()) {
      Diagnostics::error(file, part.error);
      failed = true;
    }
    // Warnings are printed for a failed file too, since what was noticed before the failure may
    // explain it.
    for (const std::string& warning : part.warnings) Diagnostics::warning(file, warning);
    if (json_) {
      // JSON gets a line for failed files as well, so there is one line per argument; the table
      // form leaves them out.
      std::fputs(LightSpecsFormatter::jsonLine(file, part).c_str(), out);
    } else if (part.ok()) {
      // The blank line goes between tables only: first changes when a table is printed, so a
      // failed first file leaves no empty line at the top.
      if (!first) std::fputc('\n', out);
      std::fputs(LightSpecsFormatter::table(file, part).c_str(), out);
      first = false;
    }
    // Flushed per file, so a reader of a pipe gets each result as soon as it is done.
    std::fflush(out);
  }
  return failed ? 1 : 0;
}

}  // namespace varnex::cli
