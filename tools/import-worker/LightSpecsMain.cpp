// varnex-lightspecs: the tool's lightspecs command, which reads B-reps with Open CASCADE, in a
// program of its own so that the import worker starts without Open CASCADE. The worker runs it
// in its place for `varnex-import-worker lightspecs ARGS`.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services/IPS_Trace.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/LightSpecsCommand.h"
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
  // Only results reach standard output here: each file is read in a child process, which keeps
  // library messages off it.
  int code = 0;
  {
    std::optional<IPS_TraceCapture> capture;
    if (lightspecs.common()->trace || verbosity.level() == Verbosity::Verbose ||
        Diagnostics::tracesAskedByEnvironment())
      capture.emplace(&Diagnostics::trace);
    code = lightspecs.run(stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Diagnostics::note("cannot write the results to standard output");
    return 1;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  return runLightSpecs(argc, argv);
}
