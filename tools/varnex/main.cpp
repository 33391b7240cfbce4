// varnex: shape-similarity signatures of 3D part files from the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/IPS_Trace.h"
#include "tools/import/isolation/WorkerLocator.h"
#include "tools/varnex/CompareCommand.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/DuplicatesCommand.h"
#include "tools/varnex/ErrorStream.h"
#include "tools/varnex/IndexCommand.h"
#include "tools/varnex/LightSpecsCommand.h"
#include "tools/varnex/QueryCommand.h"
#include "tools/varnex/ReportCommand.h"
#include "tools/varnex/SearchCommand.h"
#include "tools/varnex/ServeCommand.h"
#include "tools/varnex/SignatureCommand.h"
#include "tools/varnex/SignatureComputer.h"
#include "tools/varnex/StdoutGuard.h"
#include "tools/varnex/ThumbnailCommand.h"

using namespace varnex::cli;

namespace {

constexpr int kUsageError = 2;

void traceToStderr(std::string_view message) {
  ErrorStream::line(message);
}

// The parser's message, but words a user recognises for what was not understood: "unknown
// command 'x'" or "unknown option '--x'" rather than "The following argument was not expected".
std::string usageMessage(const CLI::App& app, const CLI::ParseError& e) {
  const std::vector<std::string> extras = app.remaining(true);
  if (extras.empty()) return e.what();
  const std::string& first = extras.front();
  // Without a command the first word left over is the command the user meant.
  if (app.get_subcommands().empty() && first[0] != '-') return "unknown command '" + first + "'";
  if (first.size() > 1 && first[0] == '-') return "unknown option '" + first + "'";
  if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr) return e.what();
  return "unexpected argument '" + first + "'";
}

// lightspecs reads B-reps with Open CASCADE, which only the worker program links: the worker
// runs the whole command in place of the tool (same arguments, output and exit status).
int runLightSpecsInWorker(const std::vector<std::string>& arguments) {
  std::string error;
  const std::string worker = WorkerLocator::locate(WorkerLocator::selfPath(), error);
  if (worker.empty()) {
    std::fprintf(stderr, "varnex: %s\n", error.c_str());
    return 1;
  }
  std::vector<char*> args{const_cast<char*>(worker.c_str())};
  for (const std::string& a : arguments) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(worker.c_str(), args.data());
  std::fprintf(stderr, "varnex: cannot run %s: %s\n", worker.c_str(), std::strerror(errno));
  return 1;
}

// The tool itself: parses the arguments, runs the command and gives its exit status.
int run(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == LightSpecsCommand::kName) {
    return runLightSpecsInWorker(std::vector<std::string>(argv + 1, argv + argc));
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
  DuplicatesCommand duplicates;
  ThumbnailCommand thumbnail;
  ReportCommand report;
  ServeCommand serve;
  CLI::App* signatureApp = signature.configure(app);
  CLI::App* queryApp = query.configure(app);
  CLI::App* compareApp = compare.configure(app);
  CLI::App* indexApp = index.configure(app);
  CLI::App* searchApp = search.configure(app);
  // Listed here for the overview; its arguments are parsed by the worker program.
  app.add_subcommand(LightSpecsCommand::kName, LightSpecsCommand::kSummary);
  CLI::App* duplicatesApp = duplicates.configure(app);
  CLI::App* thumbnailApp = thumbnail.configure(app);
  CLI::App* reportApp = report.configure(app);
  CLI::App* serveApp = serve.configure(app);
  std::string helpTopic;
  CLI::App* helpApp = app.add_subcommand("help", "Show the tool's help, or a command's");
  helpApp->add_option("command", helpTopic, "The command to explain");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version go to standard output and succeed.
    if (e.get_exit_code() == 0) return app.exit(e);
    // Every other parse error is a usage error.
    std::string command = "varnex";
    for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
    std::fprintf(stderr, "varnex: %s\nRun '%s --help' for usage.\n", usageMessage(app, e).c_str(),
                 command.c_str());
    return kUsageError;
  }
  if (helpApp->parsed()) {
    if (helpTopic.empty()) {
      // App::help would describe the selected command, help itself.
      std::fputs(app.get_formatter()->make_help(&app, "varnex", CLI::AppFormatMode::Normal).c_str(),
                 stdout);
      return 0;
    }
    if (helpTopic == LightSpecsCommand::kName) return runLightSpecsInWorker({helpTopic, "--help"});
    for (CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == helpTopic && sub != helpApp) {
        std::fputs(sub->help("varnex").c_str(), stdout);
        return 0;
      }
    }
    std::fprintf(stderr, "varnex: unknown command '%s'\nRun 'varnex help' for the commands.\n",
                 helpTopic.c_str());
    return kUsageError;
  }

  // Before the first thread (the guard's), so that every thread holds them back.
  if (indexApp->parsed() || serveApp->parsed()) IndexCommand::holdInterruptions();
  std::string workerError;
  const std::string worker = WorkerLocator::locate(WorkerLocator::selfPath(), workerError);
  StdoutGuard guard;
  if (!guard.error().empty()) Diagnostics::note(guard.error());
  auto runTraced = [&](const CommonOptions& common, auto&& run) {
    std::optional<IPS_TraceCapture> capture;
    if (common.trace) capture.emplace(&traceToStderr);
    IsolatedImporter::Settings isolation = common.isolation;
    if (!worker.empty()) isolation.command = {worker};
    isolation.unavailable = workerError;
    SignatureComputer::ImportScope imports(isolation);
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
  } else if (duplicatesApp->parsed()) {
    code = duplicates.run(out);
  } else if (thumbnailApp->parsed()) {
    code = runTraced(thumbnail.common(), [&] { return thumbnail.run(out); });
  } else if (reportApp->parsed()) {
    code = runTraced(report.common(), [&] { return report.run(out); });
  } else if (serveApp->parsed()) {
    code = runTraced(serve.common(), [&] { return serve.run(out); });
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
