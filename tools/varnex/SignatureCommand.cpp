/*
 * Registers the options of the signature command and runs it. CLI11 fills the member fields bound
 * in configure while it parses, so run must come after that. Files go one at a time through
 * resolving, computing, the specification check, reporting and printing. A failed file only sets
 * the exit status, while an unusable specification ends the run.
 */
#include "tools/varnex/SignatureCommand.h"

#include "tools/api/SignatureComputer.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/SignatureFormatter.h"
#include "tools/varnex/SpecificationCheck.h"
#include "tools/varnex/StdinSpool.h"

namespace varnex::cli {

std::string SignatureCommand::summary() const {
  return "Print the shape-signature entries (key and value) of each part file";
}

void SignatureCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command
      ->add_option("files", files_,
                   "Part files (STL, OBJ, PLY, STEP, IGES, VRML, ...); - reads one from "
                   "standard input")
      ->required();
  command->add_flag("--per-solid", perSolid_,
                    "Also describe each solid of a STEP or IGES file on its own, under its own "
                    "pose, after the whole file: solids described the same are one, with the "
                    "count and placements of its instances (\"varnex index --help\" says more)");
  command->add_flag("--full", full_, "Every value of every entry (default: long values shortened)");
  command->add_flag("--json", json_,
                    "One JSON object per file and line, complete: \"file\", \"result\", "
                    "\"entries\" ([key, value] pairs in order), \"triangles\", \"vectors\" "
                    "(the values as numbers), \"sizes\" and \"error\" when the file failed");
  common_.addTo(*command);
  common_.addUnitsTo(*command);
  command->footer(
      "Per file its name, then its entries; a value of more than 5 words is shown as its count "
      "and first 5 words (--full: all of them).\n"
      "A file that cannot be imported or described gives an error line on standard error and the "
      "other files go on; the exit status is then 1.");
}

int SignatureCommand::run(FILE* out) {
  SpecificationCheck check;
  bool failed = false;
  // Shared by the whole run, so a blank line separates consecutive tables even across files.
  bool first = true;
  // Lives outside the loop: a repeated "-" gives the same spooled file, which must exist until the
  // last file is done.
  StdinSpool stdinPart;
  for (const std::string& file : files_) {
    std::string source;
    PartSignature part;
    std::vector<SolidSignature> solids;
    if (stdinPart.resolve(file, source, part.error)) {
      part = SignatureComputer::compute(source, common_.import, common_.units().scaleFor(source),
                                        {}, nullptr, perSolid_ ? &solids : nullptr);
    } else {
      // resolve has already put its reason in part.error.
      part.result = -1;
    }
    part.file = file;
    // Comes before any output for the file. The check keeps its first answer, so an incomplete
    // signature later in the list does not stop the run.
    if (!check.usableAfter(SignatureComputer::complete(part))) return 1;
    Diagnostics::report(part);
    failed = failed || !part.ok();
    auto print = [&](const PartSignature& p) {
      if (!first) std::fputc('\n', out);
      std::fputs((full_ ? SignatureFormatter::table(p) : SignatureFormatter::summary(p)).c_str(),
                 out);
      first = false;
    };
    // JSON gives a line even for a file without entries; tables leave such a file out, along with
    // its solids.
    if (json_) {
      std::fputs((perSolid_ ? SignatureFormatter::jsonLine(part, solids.size())
                            : SignatureFormatter::jsonLine(part))
                     .c_str(),
                 out);
      for (std::size_t i = 0; i < solids.size(); ++i) {
        std::fputs(SignatureFormatter::solidJsonLine(file, solids[i], i + 1).c_str(), out);
      }
    } else if (!part.entries.empty()) {
      print(part);
      for (std::size_t i = 0; i < solids.size(); ++i) {
        // Copied because the heading replaces the file name for display.
        PartSignature shown = solids[i].signature;
        shown.file = SignatureFormatter::solidHeading(file, solids[i], i + 1);
        print(shown);
      }
    }
    // Lets a reader on a pipe see each file's results before the next one is computed.
    std::fflush(out);
  }
  return failed ? 1 : 0;
}

}  // namespace varnex::cli
