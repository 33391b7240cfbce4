// varnex-import-worker: the program that holds the file readers (assimp, Open CASCADE, our own),
// so that the varnex tool starts without loading them.
//   varnex-import-worker [--memory-mib N]   serve imports on descriptor 3 (started by the tool)
//   varnex-import-worker lightspecs ARGS    the tool's lightspecs command, run in its place
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services/IPS_Trace.h"
#include "tools/import/PartImporter.h"
#include "tools/import/isolation/ImportWorker.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/LightSpecsCommand.h"
#include "tools/varnex/StdoutGuard.h"
#include "tools/varnex/VerbosityOptions.h"

using namespace varnex::cli;

namespace {

constexpr int kUsageError = 2;

// As the tool runs a command: usage errors with status 2, results through the stdout guard.
int runLightSpecs(int argc, char** argv) {
  CLI::App app{"varnex: shape-similarity signatures of 3D part files.", "varnex"};
  app.require_subcommand(1, 1);
  LightSpecsCommand lightspecs;
  CLI::App* command = app.add_subcommand(lightspecs.name(), lightspecs.summary());
  lightspecs.configure(*command);
  VerbosityOptions verbosity;
  verbosity.addTo(*command);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "varnex: %s\nRun 'varnex %s --help' for usage.\n", e.what(),
                 LightSpecsCommand::kName);
    return kUsageError;
  }
  Diagnostics::setVerbosity(verbosity.level());
  StdoutGuard guard;
  if (!guard.error().empty()) Diagnostics::note(guard.error());
  int code = 0;
  {
    std::optional<IPS_TraceCapture> capture;
    if (lightspecs.common()->trace || verbosity.level() == Verbosity::Verbose ||
        Diagnostics::tracesAskedByEnvironment())
      capture.emplace(&Diagnostics::trace);
    code = lightspecs.run(guard.out());
  }
  if (!guard.flush()) {
    Diagnostics::note("cannot write the results to standard output");
    return 1;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == LightSpecsCommand::kName) {
    return runLightSpecs(argc, argv);
  }
  return ImportWorker::run(argc - 1, argv + 1,
                           [](const std::string& path, const ImportOptions& options) {
                             return PartImporter::importFile(path, options);
                           });
}
