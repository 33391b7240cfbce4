#include "tools/varnex/SignatureCommand.h"

#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/SignatureComputer.h"
#include "tools/varnex/SignatureFormatter.h"

namespace varnex::cli {

CLI::App* SignatureCommand::configure(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "signature", "Print the shape-signature entries (key and value) of each part file");
  command->add_option("files", files_, "Part files (STL, OBJ, PLY, STEP, IGES, VRML, ...)")
      ->required();
  command->add_flag("--json", json_,
                    "One JSON object per file and line: \"file\", \"result\", \"entries\" "
                    "([key, value] pairs in order) and \"error\" when the file failed");
  common_.addTo(*command);
  command->footer(
      "A file that cannot be imported or described gives an error line on standard error and the "
      "other files go on; the exit status is then 1.");
  return command;
}

int SignatureCommand::run(FILE* out) {
  bool failed = false;
  bool first = true;
  for (const std::string& file : files_) {
    PartSignature part = SignatureComputer::compute(file, common_.import);
    Diagnostics::report(part);
    failed = failed || !part.ok();
    if (json_) {
      std::fputs(SignatureFormatter::jsonLine(part).c_str(), out);
    } else if (!part.entries.empty()) {
      if (!first) std::fputc('\n', out);
      std::fputs(SignatureFormatter::table(part).c_str(), out);
      first = false;
    }
    std::fflush(out);
  }
  return failed ? 1 : 0;
}

}  // namespace varnex::cli
