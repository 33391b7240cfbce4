/*
 * Serves an index over HTTP until a signal arrives. run copies the options into the catalog's
 * settings, opens the catalog, binds the server, prints the address and then blocks in serve.
 * Meanwhile a StopOnSignal thread waits for SIGINT or SIGTERM and makes serve return. Catalog,
 * server and stopper are declared in that order because each uses the one before it and they are
 * destroyed in reverse.
 */
#include "tools/varnex/ServeCommand.h"
#include "tools/parts/IndexStore.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tools/serve/IndexCatalog.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/DuplicatesCommand.h"
#include "tools/varnex/FiniteRange.h"

namespace varnex::cli {
namespace {

// Stops the server on SIGINT or SIGTERM, taken with sigwait by a thread of its own (the signals
// are held back in every thread), so that the server ends its requests and removes its upload
// directory.
class StopOnSignal {
 public:
  // Both signals must already be blocked in every thread, or one could end the process by its
  // default action instead of reaching sigwait. The set is filled before the thread that reads it
  // starts, and server must outlive this object.
  explicit StopOnSignal(SearchServer& server) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    waiter_ = std::thread([this, &server] {
      int received = 0;
      // A non-zero return means that no signal was taken, so the wait starts again.
      while (sigwait(&set_, &received) != 0) {
      }
      // The wake-up was the destructor's own SIGTERM, not an interruption from outside.
      if (done_) return;
      // Set before the first stop, so that run already sees it when serve returns because of that
      // stop.
      signalled_ = true;
      // Again until serve has returned: a stop that comes before it listens is not kept.
      while (!done_) {
        server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  // Raises done_ before waking the thread, which would otherwise take the SIGTERM for a real
  // interruption. A thread already past sigwait needs no signal: it sees done_ after its current
  // pause of 20 ms. The join keeps the flags alive until the thread has left them.
  ~StopOnSignal() {
    done_ = true;
    if (!signalled_) pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
  }
  // The thread holds a pointer to this object, so a copy could not take it over.
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  bool signalled() const { return signalled_; }

 private:
  sigset_t set_;
  std::atomic<bool> done_{false};
  std::atomic<bool> signalled_{false};
  std::thread waiter_;
};

}  // namespace

std::string ServeCommand::summary() const {
  return kSummary;
}

void ServeCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("database", database_, "Index made by varnex index")->required();
  command->add_option("--port", port_, "TCP port to listen on (0: any free port)")
      ->check(FiniteRange(0, 65535))
      ->capture_default_str();
  command
      ->add_option("--host", host_,
                   "Address to listen on; another than a loopback address lets other machines "
                   "see the index's paths and is warned about")
      ->capture_default_str();
  command->add_option("-k", k_, "Number of nearest parts shown")
      ->check(FiniteRange(1, 10000))
      ->capture_default_str();
  command->add_flag("--mirror", mirror_, "Also match mirror signatures (as search --mirror)");
  // Uses the option definitions of the duplicates command, so both accept the same grouping
  // settings.
  DuplicatesCommand::addSettingsTo(*command, settings_);
  command->add_option("--max-upload", maxUploadMegabytes_, "Largest part file accepted, in MiB")
      ->check(FiniteRange::positive(4096))
      ->capture_default_str();
  command
      ->add_option("--transfer-timeout", transferTimeout_,
                   "Seconds a transfer may stall before the connection is dropped")
      ->check(FiniteRange(1, 3600))
      ->capture_default_str();
  command->add_option("-j,--jobs", threads_, "Search threads (default: all cores)")
      ->check(FiniteRange(1, 4096));
  common_.addTo(*command);
  common_.addUnitsTo(*command);
  command->footer(
      "The page's address is written to standard output once the server listens; SIGINT "
      "(Ctrl-C) or SIGTERM stops it. Groups are those of \"varnex duplicates\" (found once, at "
      "start), nearest parts those of \"varnex search\". An upload larger than --max-upload is "
      "refused (HTTP 413), one in no readable format too (415), one that cannot be read gets "
      "the reason (422); it is imported like any query file, in an import worker within "
      "--import-timeout, --import-memory and --max-triangles. Requests name parts by their id "
      "only; nothing of a request is used as a path.");
}

// Returns 1 when the catalog does not open, the address is not bound or serving ends by itself
// with a failure; an interruption gives 0.
int ServeCommand::run(FILE* out) {
  IndexCatalog::Settings settings;
  settings.database = database_;
  settings.import = common_.import;
  settings.units = common_.units();
  settings.k = k_;
  settings.mirror = mirror_;
  settings.duplicates = settings_;
  settings.threads = threads_;
  // Captures nothing, so the catalog may keep it and call it after this function's locals are
  // gone.
  settings.log = [](const std::string& subject, const std::string& message) {
    Diagnostics::error(subject, message);
  };
  std::string error;
  std::unique_ptr<IndexCatalog> catalog = IndexCatalog::open(settings, error);
  if (!catalog) {
    Diagnostics::error(IndexStore::shown(database_), error);
    return 1;
  }

  SearchServer::Limits limits;
  // The option may be a fraction: 0.5 MiB gives 524288 bytes. Any part of a byte is dropped.
  limits.maxUploadBytes = static_cast<std::size_t>(maxUploadMegabytes_ * 1024 * 1024);
  limits.transferTimeoutSeconds = transferTimeout_;
  SearchServer server(*catalog, limits);
  // The result is the port to print, which differs from port_ when that is 0 and a free one was
  // picked; a negative result means failure, with the reason in error.
  const int port = server.bind(host_, port_, error);
  if (port < 0) {
    Diagnostics::note(error);
    return 1;
  }
  if (!SearchServer::isLoopback(host_)) {
    Diagnostics::warning(host_,
                         "not a loopback address: other machines can reach this page "
                         "and read the index's paths");
  }
  const bool bracketed = host_.find(':') != std::string::npos;
  std::fprintf(out, "http://%s%s%s:%d/\n", bracketed ? "[" : "", host_.c_str(),
               bracketed ? "]" : "", port);
  // serve blocks, so without the flush the address could sit in the buffer of a pipe while the
  // server runs.
  std::fflush(out);
  // Created only now, so the early returns above have no thread to end.
  StopOnSignal stopper(server);
  const bool served = server.serve();
  // After a signal the result of serve is ignored, since stopping was asked for.
  if (!stopper.signalled() && !served) {
    Diagnostics::note("the server stopped: cannot accept connections");
    return 1;
  }
  return 0;
}

}  // namespace varnex::cli
