// varnex: shape-similarity signatures of 3D part files from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services/IPS_Trace.h"
#include "tools/import/PartImporter.h"
#include "tools/import/isolation/ImportWorker.h"
#include "tools/varnex/CompareCommand.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/DuplicatesCommand.h"
#include "tools/varnex/ErrorStream.h"
#include "tools/varnex/IndexCommand.h"
#include "tools/varnex/LightSpecsCommand.h"
#include "tools/varnex/QueryCommand.h"
#include "tools/varnex/SearchCommand.h"
#include "tools/varnex/SignatureCommand.h"
#include "tools/varnex/SignatureComputer.h"
#include "tools/varnex/StdoutGuard.h"

using namespace varnex::cli;

namespace {

constexpr int kUsageError = 2;

void traceToStderr(std::string_view message) {
  ErrorStream::line(message);
}

// The tool itself: parses the arguments, runs the command and gives its exit status.
int run(int argc, char** argv) {
  // The tool re-runs itself as its import workers (see IsolatedImporter).
  if (argc > 1 && std::string_view(argv[1]) == SignatureComputer::kWorkerCommand) {
    return ImportWorker::run(argc - 2, argv + 2,
                             [](const std::string& path, const ImportOptions& options) {
                               return PartImporter::importFile(path, options);
                             });
  }
  CLI::App app{"varnex: shape-similarity signatures of 3D part files.", "varnex"};
  app.set_version_flag("--version", std::string("varnex ") + VARNEX_VERSION);
  app.require_subcommand(1, 1);
  app.footer(
      "Run 'varnex COMMAND --help' for a command's options.\n"
      "Exit status: 0 when every file was done, 1 when some file failed, 2 on a usage error.\n"
      "Results go to standard output; messages, library output and progress to standard error.");

  SignatureCommand signature;
  QueryCommand query;
  CompareCommand compare;
  IndexCommand index;
  SearchCommand search;
  LightSpecsCommand lightspecs;
  DuplicatesCommand duplicates;
  CLI::App* signatureApp = signature.configure(app);
  CLI::App* queryApp = query.configure(app);
  CLI::App* compareApp = compare.configure(app);
  CLI::App* indexApp = index.configure(app);
  CLI::App* searchApp = search.configure(app);
  CLI::App* lightspecsApp = lightspecs.configure(app);
  CLI::App* duplicatesApp = duplicates.configure(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version go to standard output and succeed.
    if (e.get_exit_code() == 0) return app.exit(e);
    // Every other parse error is a usage error.
    std::string command = "varnex";
    for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
    std::fprintf(stderr, "varnex: %s\nRun '%s --help' for usage.\n", e.what(), command.c_str());
    return kUsageError;
  }

  StdoutGuard guard;
  if (!guard.error().empty()) Diagnostics::note(guard.error());
  auto runTraced = [&](const CommonOptions& common, auto&& run) {
    std::optional<IPS_TraceCapture> capture;
    if (common.trace) capture.emplace(&traceToStderr);
    IsolatedImporter::Settings isolation = common.isolation;
    isolation.command = {"/proc/self/exe", SignatureComputer::kWorkerCommand};
    SignatureComputer::ImportScope imports(isolation, common.inProcess);
    return run();
  };
  int code = 0;
  FILE* out = guard.out();
  if (signatureApp->parsed()) {
    code = runTraced(signature.common(), [&] { return signature.run(out); });
  } else if (queryApp->parsed()) {
    code = runTraced(query.common(), [&] { return query.run(out); });
  } else if (compareApp->parsed()) {
    code = runTraced(compare.common(), [&] { return compare.run(out); });
  } else if (indexApp->parsed()) {
    code = runTraced(index.common(), [&] { return index.run(out); });
  } else if (searchApp->parsed()) {
    code = runTraced(search.common(), [&] { return search.run(out); });
  } else if (lightspecsApp->parsed()) {
    code = runTraced(lightspecs.common(), [&] { return lightspecs.run(out); });
  } else if (duplicatesApp->parsed()) {
    code = duplicates.run(out);
  }
  if (!guard.flush()) {
    Diagnostics::note("cannot write the results to standard output");
    return 1;
  }
  return code;
}

}  // namespace

// The command boundary: whatever a command lets escape (a file made to exhaust memory, a
// library's exception) is one message and exit status 1, never an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    Diagnostics::note("out of memory");
  } catch (const std::exception& e) {
    Diagnostics::note(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    Diagnostics::note("unexpected failure");
  }
  return 1;
}
