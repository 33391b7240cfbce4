/*
 * Runs the indexing subcommand: options bind to members, run copies them into the settings of an
 * update, and the update does the indexing while reporting through an events object. A separate
 * thread waits for SIGINT or SIGTERM and asks the update to stop, which relies on
 * holdInterruptions having blocked both signals before other threads start. Once the update is
 * over and that thread is joined, run reports the outcome, builds the approximate index if asked,
 * and turns the counts into an exit status.
 */
#include "tools/varnex/IndexCommand.h"
#include "tools/parts/IndexStore.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include <optional>

#include "tools/api/IndexUpdate.h"
#include "tools/import/ImportFormats.h"
#include "tools/parts/AnnIndex.h"
#include "tools/parts/WorkerPool.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/FiniteRange.h"
#include "tools/varnex/ProgressBar.h"

namespace varnex::cli {
namespace {

// SIGINT and SIGTERM (held back by holdInterruptions) taken by a thread of its own with sigwait,
// so that the writer can stop between two files and say what was kept.
class Interruption {
 public:
  // The members the thread uses are all set before it starts: notify_ in the initialiser list,
  // done_ and signal_ by their own initialisers, set_ just above. The callback runs on this
  // waiting thread, not on the one doing the update, so it must be fit to be called from there.
  explicit Interruption(std::function<void(int)> notify) : notify_(std::move(notify)) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    waiter_ = std::thread([this] {
      int received = 0;
      // sigwait returns an error number instead of 0 when it fails, so the wait is repeated until
      // a signal was really taken.
      while (sigwait(&set_, &received) != 0) {
      }
      // With done_ set, the signal is the destructor's own wake-up or came too late to stop
      // anything, so it is not passed on.
      if (!done_) {
        signal_ = received;
        notify_(received);
      }
    });
  }
  // done_ is set before the wake-up is sent: in the other order the thread could take that SIGTERM
  // for a request to stop and call notify_.
  ~Interruption() {
    done_ = true;
    // A thread that has recorded a signal has left sigwait and needs no waking. Otherwise SIGTERM
    // is directed at that thread, and because it is blocked there it ends the wait and not the
    // process.
    if (signal_ == 0) pthread_kill(waiter_.native_handle(), SIGTERM);
    // The join also waits for a callback still running. Destroying a std::thread that is still
    // joinable would end the program.
    waiter_.join();
  }
  // The thread captured this object's address, so a copy could not take over its waiter.
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // The signal that arrived, 0 while none did.
  int signal() const { return signal_; }

 private:
  std::function<void(int)> notify_;
  sigset_t set_;
  // Atomic because the destroying thread writes it while the waiter may be reading it; signal_ is
  // shared the other way round.
  std::atomic<bool> done_{false};
  std::atomic<int> signal_{0};
  std::thread waiter_;
};

// The tool's side of an update: its lines on standard error and its progress bar.
class ToolEvents : public IndexEvents {
 public:
  explicit ToolEvents(bool showProgress) : showProgress_(showProgress) {}
  void error(const std::string& subject, const std::string& message) override {
    Diagnostics::error(subject, message);
  }
  void warning(const std::string& subject, const std::string& message) override {
    Diagnostics::warning(subject, message);
  }
  void remark(const std::string& message) override { Diagnostics::info(message); }
  void describedWith(const SpecificationId& current) override {
    Diagnostics::detail("specification: " + current.text());
  }
  void progress(std::size_t done, std::size_t total) override {
    // The bar is made at the first report, so its clock starts there and its total is the one
    // given then; the total of later calls is not used.
    if (!bar_) bar_.emplace(stderr, total, showProgress_);
    bar_->update(done);
  }
  // Ends the bar's line, when there is one.
  void finish() {
    if (bar_) bar_->finish();
  }

 private:
  bool showProgress_;
  std::optional<ProgressBar> bar_;
};

}  // namespace

// Both signals must be blocked wherever sigwait is to receive them, or their default action could
// end the process first. SIG_BLOCK adds to the thread's mask and leaves its other signals alone.
// The set has to match the one Interruption waits for.
void IndexCommand::holdInterruptions() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string IndexCommand::summary() const {
  return "Compute the signatures of every part file under the paths into an index "
         "(an SQLite file, or a PostgreSQL database shared by many indexing machines); files "
         "already indexed (same content at the same path) are "
         "skipped, changed files described again, renamed ones moved";
}

void IndexCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command
      ->add_option("database", database_,
                   "Index file, created when missing, or postgresql://... (or env:NAME, the URI in "
                   "environment variable NAME): a PostgreSQL database, its tables created "
                   "when missing")
      ->required();
  command->add_option("paths", paths_, "Part files and directories (searched recursively)")
      ->required();
  // The range excludes 0, so a threads_ of 0 can only mean that the option was not given.
  command
      ->add_option("-j,--jobs", threads_,
                   "Worker threads (default: all cores, but no more than the available memory "
                   "holds at --import-memory each)")
      ->check(FiniteRange(1, 4096));
  command->add_flag("--prune", prune_,
                    "Remove from the index the files under the paths that are gone (each is "
                    "reported)");
  command->add_flag("--retry-failed", retryFailed_,
                    "Try again the files that failed before (otherwise a file whose bytes failed "
                    "once is skipped and reported until its content changes)");
  command->add_flag("--per-solid", perSolid_,
                    "Also describe each solid of a STEP or IGES file as an entry of its own "
                    "(files already indexed get theirs); \"varnex search --among solids\" "
                    "searches them");
  command->add_flag("--thumbnails", thumbnails_,
                    "Also store a 128 x 128 picture of each part (drawn from the import the "
                    "signature is computed from); parts indexed without one get it when their "
                    "files are indexed again with this option");
  // The flag is accepted with or without FAISS; only its help text depends on the build.
  command->add_flag("--ann", ann_,
                    AnnIndex::built()
                        ? "Also build the approximate index that search --ann uses, beside the "
                          "index: a FAISS HNSW graph below 1,000,000 parts, compact codes from "
                          "there on (build it again after the index changes)"
                        : "Build the approximate index for search --ann (not built: this varnex "
                          "has no FAISS)");
  common_.addTo(*command);
  common_.addUnitsTo(*command);
  std::string extensions;
  // Joined with single blanks and none in front: the separator is left out while the list is still
  // empty.
  for (const std::string& e : ImportFormats::supportedExtensions()) {
    extensions += (extensions.empty() ? "" : " ") + e;
  }
  command->footer(
      "Under a directory, the files with these extensions are collected (any case): " + extensions +
      ". A file named on the command line is taken whatever its extension.\n"
      "Sizes are stored in millimetres, converted with --unit and --unit-for when each file is "
      "described (files already indexed keep theirs; indexes made before these options hold the "
      "files' own units).\n"
      "Each file is committed on its own: an interrupted run keeps every file it finished, and "
      "running again resumes. Files that fail are not stored and are tried again next time.\n"
      "With --per-solid, a file's solids (bodies: solids, and shells outside solids) are each "
      "described under their own pose, as defined before the file places them, and tied to the "
      "file, which stays an entry of its own. Each keeps its name from the file's product "
      "structure (\"solid N\" without one; \" [k]\" tells apart solids of one name). Solids "
      "whose signatures under their own pose have the same entries are one solid, described "
      "once and named after its first instance, with the count and placements of all its "
      "instances. A file described again with another specification loses its solids until it "
      "is indexed again with --per-solid.");
}

int IndexCommand::run(FILE* /*out*/) {
  const bool quiet = Diagnostics::verbosity() == Verbosity::Quiet;
  // Checked before the update starts, so a combination that cannot work is refused without
  // indexing anything.
  if (ann_ && IndexStore::isServer(database_)) {
    Diagnostics::error(IndexStore::shown(database_),
                       "--ann: an approximate index is kept only beside an SQLite index");
    return 1;
  }
  IndexUpdateSettings settings;
  settings.database = database_;
  settings.paths = paths_;
  settings.import = common_.import;
  settings.units = common_.units();
  settings.threads = threads_;
  settings.memoryMiB = common_.isolation.memoryMiB;
  settings.prune = prune_;
  settings.thumbnails = thumbnails_;
  settings.retryFailed = retryFailed_;
  settings.perSolid = perSolid_;
  // Declared before the update that reports to it, so it is destroyed after it. The bar needs both
  // a terminal on standard error and a verbosity other than quiet.
  ToolEvents events(!quiet && isatty(STDERR_FILENO));
  IndexUpdate update(std::move(settings), events);
  IndexUpdateSummary done;
  {
    // The inner block ends the waiting thread before the result is read, so update.stop cannot be
    // called during the reporting below or on a destroyed update.
    Interruption interruption([&](int signal) { update.stop(signal); });
    done = update.run();
  }
  if (!done.ran) return 1;
  // Ends the bar's line before further messages are written.
  events.finish();
  // An interrupted run returns here, so it neither builds the approximate index nor prints the
  // usual summary. A negative total means the count is not known: 120 gives "120 parts in the
  // index are kept", a negative one "the parts in the index are kept".
  if (done.stopped != 0) {
    Diagnostics::note("index " + IndexStore::shown(database_) + ": interrupted (" +
                      (done.stopped == SIGINT ? "SIGINT" : "SIGTERM") + "); " +
                      (done.total >= 0 ? std::to_string(done.total) : std::string("the")) +
                      " parts in the index are kept; run the same command again to resume");
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143, as shells report them.
    return kInterrupted + done.stopped;
  }
  if (!quiet && done.outdated > 0) {
    Diagnostics::note(
        "index " + IndexStore::shown(database_) + ": " + std::to_string(done.outdated) +
        " parts were described with another specification; " + std::to_string(done.redescribed) +
        " described again with " + done.current.text() + ", " + std::to_string(done.gone) +
        " removed (file gone)");
  }
  // Remembered instead of returned at once, so that the summary of the finished update is still
  // printed.
  bool annFailed = false;
  if (ann_) {
    std::string annError;
    // Runs after the update, so the graph or codes are built from the index as it now stands. A
    // threads_ of 0 is replaced by the hardware's thread count.
    if (AnnIndex::buildFor(database_, threads_ ? threads_ : WorkerPool::hardwareThreads(),
                           annError)) {
      Diagnostics::info("index " + IndexStore::shown(database_) +
                        ": approximate index written to " + AnnIndex::pathFor(database_));
    } else {
      Diagnostics::error(IndexStore::shown(database_), "no approximate index: " + annError);
      annFailed = true;
    }
  }
  if (!quiet) {
    std::string summary =
        "index " + IndexStore::shown(database_) + ": " + std::to_string(done.added) + " added, " +
        std::to_string(done.updated) + " updated, " + std::to_string(done.moved) + " moved, " +
        std::to_string(done.removed) + " removed, " + std::to_string(done.unchanged) +
        " unchanged, " + std::to_string(done.failed) + " failed";
    if (done.total < 0) {
      // An index that cannot be counted cannot be trusted either: say so instead of a total.
      Diagnostics::note(summary);
      Diagnostics::error(IndexStore::shown(database_),
                         "cannot count the parts: " + done.countError);
      return 1;
    }
    summary += "; " + std::to_string(done.total) + " parts in the index";
    // Solids are counted apart from the parts, and a negative total of them prints as "?" without
    // making the run fail.
    if (perSolid_) {
      summary += "; " + std::to_string(done.solidsDescribed) + " solids described, " +
                 (done.solidsTotal >= 0 ? std::to_string(done.solidsTotal) : std::string("?")) +
                 " in the index";
    }
    if (done.missing > 0) {
      summary +=
          "; " + std::to_string(done.missing) + " indexed files are gone (--prune removes them)";
    }
    Diagnostics::note(summary);
  }
  return done.failed || annFailed ? 1 : 0;
}

}  // namespace varnex::cli
