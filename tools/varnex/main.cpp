// varnex: shape-similarity signatures of 3D part files from the command line.
#include <openssl/crypto.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/IPS_Trace.h"
#include "tools/api/SignatureComputer.h"
#include "tools/import/isolation/WorkerLocator.h"
#include "tools/varnex/Command.h"
#include "tools/varnex/CompareCommand.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/DuplicatesCommand.h"
#include "tools/varnex/IndexCommand.h"
#include "tools/varnex/LightSpecsCommand.h"
#include "tools/varnex/QueryCommand.h"
#include "tools/varnex/ReportCommand.h"
#include "tools/varnex/SearchCommand.h"
#include "tools/varnex/ServeCommand.h"
#include "tools/varnex/SignatureCommand.h"
#include "tools/varnex/StdoutGuard.h"
#include "tools/varnex/ThumbnailCommand.h"
#include "tools/varnex/VerbosityOptions.h"

using namespace varnex::cli;

namespace {

constexpr int kUsageError = 2;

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

// Runs the whole command in the program found (same arguments, output and exit status), or
// says why it cannot.
int runInProgram(const std::string& program, const std::string& error,
                 const std::vector<std::string>& arguments) {
  if (program.empty()) {
    std::fprintf(stderr, "varnex: %s\n", error.c_str());
    return 1;
  }
  std::vector<char*> args{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  std::fprintf(stderr, "varnex: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}

// The commands of programs of their own, run in place of the tool: lightspecs reads B-reps with
// Open CASCADE, which only the worker program links; serve links the HTTP server (and through
// it TLS), whose loading would slow every other command's start. Null when name is none of them
// or this program is the one that runs it.
const char* summaryOfCommandElsewhere(std::string_view name) {
  if (name == LightSpecsCommand::kName) return LightSpecsCommand::kSummary;
#ifndef VARNEX_SERVE_PROGRAM
  if (name == ServeCommand::kName) return ServeCommand::kSummary;
#endif
  return nullptr;
}

// Runs the command arguments.front(), one of summaryOfCommandElsewhere's, in its program.
int runElsewhere(const std::vector<std::string>& arguments) {
  std::string error;
  const std::string self = WorkerLocator::selfPath();
  const std::string program =
      arguments.front() == LightSpecsCommand::kName
          ? WorkerLocator::locate(self, error)
          : WorkerLocator::locateProgram(self, ServeCommand::kProgramName, error);
  return runInProgram(program, error, arguments);
}

// The tool itself: parses the arguments, runs the command and gives its exit status.
int run(int argc, char** argv) {
  if (argc > 1 && summaryOfCommandElsewhere(argv[1]) != nullptr) {
    return runElsewhere(std::vector<std::string>(argv + 1, argv + argc));
  }
  CLI::App app{"varnex: shape-similarity signatures of 3D part files.", "varnex"};
  app.set_version_flag("--version", std::string("varnex ") + VARNEX_VERSION);
  app.require_subcommand(1, 1);
  app.footer(
      "Run 'varnex COMMAND --help' for a command's options.\n"
      "Exit status: 0 when every file was done, 1 when some file failed, 2 on a usage error.\n"
      "Results go to standard output; messages, library output and progress to standard error.");

  // The commands, in the order of the overview (null: one run by another program).
  std::vector<std::unique_ptr<Command>> commands;
  std::vector<const char*> elsewhere;
#ifdef VARNEX_SERVE_PROGRAM
  commands.push_back(std::make_unique<ServeCommand>());
#else
  commands.push_back(std::make_unique<SignatureCommand>());
  commands.push_back(std::make_unique<QueryCommand>());
  commands.push_back(std::make_unique<CompareCommand>());
  commands.push_back(std::make_unique<IndexCommand>());
  commands.push_back(std::make_unique<SearchCommand>());
  commands.push_back(nullptr);
  elsewhere.push_back(LightSpecsCommand::kName);
  commands.push_back(std::make_unique<DuplicatesCommand>());
  commands.push_back(std::make_unique<ThumbnailCommand>());
  commands.push_back(std::make_unique<ReportCommand>());
  commands.push_back(nullptr);
  elsewhere.push_back(ServeCommand::kName);
#endif
  VerbosityOptions verbosity;
  std::vector<CLI::App*> subcommands;
  std::size_t nextElsewhere = 0;
  for (const std::unique_ptr<Command>& command : commands) {
    if (!command) {
      // Listed here for the overview; its arguments are parsed by its own program.
      const char* name = elsewhere[nextElsewhere++];
      app.add_subcommand(name, summaryOfCommandElsewhere(name));
      subcommands.push_back(nullptr);
      continue;
    }
    CLI::App* sub = app.add_subcommand(command->name(), command->summary());
    command->configure(*sub);
    verbosity.addTo(*sub);
    subcommands.push_back(sub);
  }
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
    if (summaryOfCommandElsewhere(helpTopic) != nullptr) return runElsewhere({helpTopic, "--help"});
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

  Command* chosen = nullptr;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (subcommands[i] != nullptr && subcommands[i]->parsed()) chosen = commands[i].get();
  }
  if (chosen == nullptr) return kUsageError;  // the parser requires one
  Diagnostics::setVerbosity(verbosity.level());
  const bool verbose = verbosity.level() == Verbosity::Verbose;

  // Before the first thread (the guard's), so that every thread holds them back.
  const std::string_view chosenName = chosen->name();
  if (chosenName == IndexCommand::kName || chosenName == ServeCommand::kName) {
    IndexCommand::holdInterruptions();
  }
  std::string workerError;
  const std::string worker = WorkerLocator::locate(WorkerLocator::selfPath(), workerError);
  StdoutGuard guard;
  if (!guard.error().empty()) Diagnostics::note(guard.error());
  int code = 0;
  FILE* out = guard.out();
  {
    const CommonOptions* common = chosen->common();
    std::optional<IPS_TraceCapture> capture;
    if (verbose || Diagnostics::tracesAskedByEnvironment() || (common != nullptr && common->trace))
      capture.emplace(&Diagnostics::trace);
    std::optional<SignatureComputer::ImportScope> imports;
    if (common != nullptr) {
      Diagnostics::detail(worker.empty() ? "import worker: none (" + workerError + ")"
                                         : "import worker: " + worker);
      IsolatedImporter::Settings isolation = common->isolation;
      if (!worker.empty()) isolation.command = {worker};
      isolation.unavailable = workerError;
      imports.emplace(isolation);
    }
    code = chosen->run(out);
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
  // The tool hashes with OpenSSL and encrypts nothing: the system's OpenSSL configuration (read
  // and applied on first use, cipher tables included) is not needed and costs its start a
  // millisecond. (Only the program may decide this; the library leaves it to its application.)
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS, nullptr);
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
