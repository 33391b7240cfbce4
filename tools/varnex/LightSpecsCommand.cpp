#include "tools/varnex/LightSpecsCommand.h"

#include <new>

#include "tools/import/isolation/LimitedChild.h"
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

std::string LightSpecsCommand::describe(const std::string& file) const {
  const TraceContext::Scope tracing(file);
  lightspecs::PartLightSpecsResult part = PartLightSpecs::describe(file, common_.import);
  // The readers report a failed allocation as an error of the file; it is the memory limit.
  if (part.error == "out of memory" ||
      part.error.find("Standard_OutOfMemory") != std::string::npos) {
    throw std::bad_alloc();
  }
  if (!part.ok()) Diagnostics::error(file, part.error);
  for (const std::string& warning : part.warnings) Diagnostics::warning(file, warning);
  std::string text(1, part.ok() ? kDescribed : kFailed);
  if (json_) {
    text += LightSpecsFormatter::jsonLine(file, part);
  } else if (part.ok()) {
    text += LightSpecsFormatter::table(file, part);
  }
  return text;
}

int LightSpecsCommand::run(FILE* out) {
  LimitedChild::Limits limits;
  limits.timeoutSeconds = common_.isolation.timeoutSeconds;
  limits.memoryMiB = common_.isolation.memoryMiB;
  bool failed = false;
  bool first = true;
  for (const std::string& file : files_) {
    // Each file in a process of its own: a reader that crashes, hangs or takes all the memory
    // fails that file, and the others go on.
    const LimitedChild::Outcome done = LimitedChild::run([&] { return describe(file); }, limits);
    std::string text;
    if (done.finished && !done.output.empty()) {
      failed = failed || done.output[0] != kDescribed;
      text = done.output.substr(1);
    } else {
      lightspecs::PartLightSpecsResult part;
      part.error = done.finished ? "no description came back" : done.failure;
      Diagnostics::error(file, part.error);
      failed = true;
      if (json_) text = LightSpecsFormatter::jsonLine(file, part);
    }
    if (text.empty()) continue;
    if (!json_ && !first) std::fputc('\n', out);
    std::fputs(text.c_str(), out);
    first = false;
    std::fflush(out);
  }
  return failed ? 1 : 0;
}

}  // namespace varnex::cli
