#include "tools/varnex/IndexCommand.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "tools/import/ImportFormats.h"
#include "tools/parts/FileCollector.h"
#include "tools/parts/FileHasher.h"
#include "tools/parts/SignatureIndex.h"
#include "tools/parts/WorkerPool.h"
#include "tools/render/ThumbnailRenderer.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/FiniteRange.h"
#include "tools/varnex/ProgressBar.h"
#include "tools/api/SignatureComputer.h"
#include "tools/api/SpecificationProbe.h"

namespace varnex::cli {
namespace {

// What a worker found out about one file. Gone: a stored part's file is missing or holds other
// bytes now, so the part cannot be described again.
struct Outcome {
  enum class Kind { Known, Failed, Computed, Gone } kind = Kind::Failed;
  bool failedBefore = false;  // skipped: its bytes are recorded as failed
  std::string hash;
  PartSignature part;
  std::vector<unsigned char> png;  // the part's picture, with --thumbnails; empty: none drawn
};

// Renderers for the importing threads, each lent to one thread at a time, so that a thread
// keeps reusing a renderer's working memory from one part to the next.
class RendererPool {
 public:
  // The PNG picture of rep at the default size; empty when there is nothing to draw.
  std::vector<unsigned char> draw(const TAVRep& rep) {
    std::unique_ptr<ThumbnailRenderer> renderer;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        renderer = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!renderer) renderer = std::make_unique<ThumbnailRenderer>();
    std::vector<unsigned char> png;
    try {
      png = renderer->renderPng(rep, ThumbnailOptions{});
    } catch (const std::exception&) {
      png.clear();  // a part that cannot be drawn is indexed without a picture
    }
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(renderer));
    return png;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<ThumbnailRenderer>> spare_;
};

// SIGINT and SIGTERM (held back by holdInterruptions) taken by a thread of its own with sigwait,
// so that the writer can stop between two files and say what was kept.
class Interruption {
 public:
  explicit Interruption(std::function<void()> notify) : notify_(std::move(notify)) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    waiter_ = std::thread([this] {
      int received = 0;
      while (sigwait(&set_, &received) != 0) {
      }
      if (!done_) {
        signal_ = received;
        notify_();
      }
    });
  }
  ~Interruption() {
    done_ = true;
    if (signal_ == 0) pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
  }
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // The signal that arrived, 0 while none did.
  int signal() const { return signal_; }

 private:
  std::function<void()> notify_;
  sigset_t set_;
  std::atomic<bool> done_{false};
  std::atomic<int> signal_{0};
  std::thread waiter_;
};

std::string storedPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

void IndexCommand::holdInterruptions() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string IndexCommand::summary() const {
  return "Compute the signatures of every part file under the paths into an index "
         "(an SQLite database); files already indexed (same content at the same path) are "
         "skipped, changed files described again, renamed ones moved";
}

void IndexCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("database", database_, "Index file, created when missing")->required();
  command->add_option("paths", paths_, "Part files and directories (searched recursively)")
      ->required();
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
  command->add_flag("--thumbnails", thumbnails_,
                    "Also store a 128 x 128 picture of each part (drawn from the import the "
                    "signature is computed from); parts indexed without one get it when their "
                    "files are indexed again with this option");
  common_.addTo(*command);
  common_.addUnitsTo(*command);
  std::string extensions;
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
      "running again resumes. Files that fail are not stored and are tried again next time.");
}

int IndexCommand::run(FILE* /*out*/) {
  const bool quiet = Diagnostics::verbosity() == Verbosity::Quiet;
  std::string error;
  // A mistyped path would otherwise make an empty index, or (with --prune) empty an existing
  // one: nothing is touched. Pruning a folder that is gone is still allowed on an existing index.
  std::error_code existsError;
  const bool databaseExists = std::filesystem::exists(database_, existsError);
  bool missingPath = false;
  std::vector<std::string> present;  // the paths to collect files under
  for (const std::string& path : paths_) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      present.push_back(path);
    } else if (!(prune_ && databaseExists)) {
      Diagnostics::error(path, "no such file or directory; nothing was indexed");
      missingPath = true;
    }
  }
  if (missingPath) return 1;
  const std::optional<SpecificationId> current = SpecificationProbe::current(error);
  if (!current) {
    Diagnostics::error(database_,
                       "cannot tell the specification parts are described with: " + error);
    return 1;
  }
  Diagnostics::detail("specification: " + current->text());
  std::unique_ptr<SignatureIndex> index = SignatureIndex::open(database_, true, error);
  if (!index) {
    Diagnostics::error(database_, error);
    return 1;
  }
  std::unordered_set<std::string> known;
  std::unordered_set<std::string> withoutPicture;  // with --thumbnails: parts to draw
  std::vector<StoredPart> outdated;
  std::vector<StoredPath> storedPaths;
  std::unordered_map<std::string, std::string> failedBefore;  // hash -> reason
  if ((thumbnails_ && !index->hashesWithoutThumbnail(withoutPicture, error)) ||
      !index->failures(failedBefore, error) || !index->hashes(known, error) ||
      !index->partsNotDescribedWith(*current, outdated, error) ||
      !index->paths(storedPaths, error)) {
    Diagnostics::error(database_, error);
    return 1;
  }
  // The paths as stored before this run: what each file was, and where each part was.
  std::unordered_map<std::string, const StoredPath*> byPath;
  std::unordered_map<std::string, std::vector<const StoredPath*>> byHash;
  for (const StoredPath& p : storedPaths) {
    byPath.emplace(p.path, &p);
    byHash[p.hash].push_back(&p);
  }
  // Parts described with another specification are described again from their stored paths,
  // first; a file found again under the paths at its stored place is left to that.
  std::unordered_set<std::string> outdatedPlaces;
  for (const StoredPart& part : outdated) {
    known.erase(part.hash);
    outdatedPlaces.insert(part.hash + '\n' + part.path);
  }
  CollectedFiles collected = FileCollector::collect(
      present, [](const std::string& p) { return ImportFormats::isSupportedExtension(p); });
  for (const std::string& e : collected.errors) Diagnostics::note(e);
  if (collected.files.empty() && collected.errors.empty() && !quiet && !present.empty()) {
    Diagnostics::info(
        "no part files found under the paths given (the extensions collected are "
        "listed by \"varnex index --help\")");
  }
  std::vector<std::string> files;
  for (const StoredPart& part : outdated) files.push_back(part.path);
  files.insert(files.end(), collected.files.begin(), collected.files.end());

  std::vector<std::string> places(files.size());  // each file's path as stored
  for (std::size_t i = 0; i < files.size(); ++i) places[i] = storedPath(files[i]);
  std::unordered_set<std::string> seen(
      places.begin() + static_cast<std::ptrdiff_t>(outdated.size()), places.end());

  // Workers finish in any order; the writer (this thread) commits in file order, so that the
  // index is the same whatever the thread count.
  RendererPool renderers;
  // Draws the part from the import its signature comes from: no second import.
  auto computeInto = [&](const std::string& file, Outcome& o) {
    std::function<void(const TAV3DRep&)> draw;
    if (thumbnails_) draw = [&](const TAV3DRep& rep) { o.png = renderers.draw(rep); };
    o.part = SignatureComputer::compute(file, common_.import, common_.units().scaleFor(file), draw);
  };
  std::vector<std::optional<Outcome>> slots(files.size());
  std::mutex mutex;
  std::condition_variable ready;
  std::size_t finished = 0;
  Interruption interruption([&] {
    std::lock_guard lock(mutex);
    ready.notify_all();
  });
  auto job = [&](std::size_t i) {
    Outcome o;
    if (interruption.signal() != 0) {
      // Left for the next run.
      std::lock_guard lock(mutex);
      slots[i] = std::move(o);
      ++finished;
      ready.notify_one();
      return;
    }
    std::string hashError;
    const StoredPart* stored = i < outdated.size() ? &outdated[i] : nullptr;
    if (!FileHasher::sha256(files[i], o.hash, hashError)) {
      o.part.file = files[i];
      o.part.error = hashError;
      if (stored) o.kind = Outcome::Kind::Gone;
    } else if (stored && o.hash != stored->hash) {
      o.part.file = files[i];
      o.part.error = "the file holds other bytes now";
      o.kind = Outcome::Kind::Gone;
    } else if (!stored &&
               (known.count(o.hash) || outdatedPlaces.count(o.hash + '\n' + places[i]))) {
      o.kind = Outcome::Kind::Known;
      if (withoutPicture.count(o.hash)) {
        // Indexed without a picture: only the import is needed to draw it.
        ImportResult imported = SignatureComputer::importFile(files[i], common_.import);
        if (imported.ok()) o.png = renderers.draw(*imported.rep);
      }
    } else if (auto failure = failedBefore.find(o.hash);
               !stored && !retryFailed_ && failure != failedBefore.end()) {
      // A file that crashed, hung or failed once would cost its whole time limit on every run.
      o.part.file = files[i];
      o.part.error = failure->second + " (failed before; --retry-failed tries it again)";
      o.failedBefore = true;
    } else {
      computeInto(files[i], o);
      o.kind = o.part.ok() ? Outcome::Kind::Computed : Outcome::Kind::Failed;
    }
    std::lock_guard lock(mutex);
    slots[i] = std::move(o);
    ++finished;
    ready.notify_one();
  };

  bool showProgress = !quiet && isatty(STDERR_FILENO);
  ProgressBar progress(stderr, files.size(), showProgress);
  std::size_t added = 0;
  std::size_t updated = 0;
  std::size_t moved = 0;
  std::size_t removed = 0;
  std::size_t unchanged = 0;
  std::size_t redescribed = 0;
  std::size_t gone = 0;
  std::size_t failed = collected.errors.size();
  std::unordered_set<std::string> movedAway;  // stored paths a file moved from in this run
  // Stores the picture drawn for the outcome's part, if any.
  auto storePicture = [&](const Outcome& o, std::string& pictureError) {
    return o.png.empty() || index->setThumbnail(o.hash, o.png, pictureError);
  };
  // A path of the part whose file is gone and was not found again: the file was renamed from
  // there. Empty when there is none.
  auto movedFrom = [&](const std::vector<std::string>& partPaths) -> std::string {
    for (const std::string& p : partPaths) {
      std::error_code ec;
      if (!seen.count(p) && !movedAway.count(p) && !std::filesystem::exists(p, ec) && !ec) {
        return p;
      }
    }
    return {};
  };
  {
    // By default no more import workers than the available memory holds at their limit each.
    const std::uint64_t perWorker = std::uint64_t{common_.isolation.memoryMiB} << 20;
    unsigned threads = threads_ ? threads_ : WorkerPool::threadsWithinMemory(perWorker);
    WorkerPool pool(threads, files.size(), job);
    for (std::size_t next = 0; next < files.size(); ++next) {
      Outcome o;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] {
          progress.update(finished);
          return slots[next].has_value() || interruption.signal() != 0;
        });
        if (interruption.signal() != 0) break;
        o = std::move(*slots[next]);
        slots[next].reset();
      }
      const std::string& place = places[next];
      auto before = byPath.find(place);
      const bool wasStored = before != byPath.end();
      if (next < outdated.size() && o.kind == Outcome::Kind::Gone) {
        // Its signature cannot be made again, and one of another specification is no use to
        // a search: the part goes.
        std::string removeError;
        if (index->remove(outdated[next].id, removeError)) {
          Diagnostics::warning(files[next], o.part.error + "; its part, described with " +
                                                outdated[next].specification.text() +
                                                ", is removed from the index");
          ++gone;
        } else {
          Diagnostics::error(files[next], removeError);
          ++failed;
        }
      } else if (next < outdated.size() && o.kind == Outcome::Kind::Computed) {
        for (const std::string& w : o.part.warnings) Diagnostics::warning(o.part.file, w);
        std::string replaceError;
        if (index->replace(outdated[next].id, o.part, current->version, replaceError) &&
            storePicture(o, replaceError)) {
          ++redescribed;
        } else {
          Diagnostics::error(files[next], replaceError);
          ++failed;
        }
      } else if (o.kind == Outcome::Kind::Known && wasStored && before->second->hash == o.hash) {
        std::string pictureError;
        if (storePicture(o, pictureError)) {
          ++unchanged;
        } else {
          Diagnostics::error(files[next], pictureError);
          ++failed;
        }
      } else if (o.kind == Outcome::Kind::Known) {
        // Bytes already indexed, at a path that is new or held other bytes before.
        auto it = byHash.find(o.hash);
        std::int64_t id = it != byHash.end() ? it->second.front()->id : 0;
        std::vector<std::string> present;
        std::string pathError;
        if (id != 0 && !index->pathsOf(id, present, pathError)) {
          Diagnostics::error(files[next], pathError);
          ++failed;
          continue;
        }
        if (present.empty()) {
          // Its part went earlier in this run (the file that held the bytes took others), or it
          // is known only from a part described again: described now, one file at a time.
          computeInto(files[next], o);
          if (!o.part.ok()) {
            Diagnostics::report(o.part);
            ++failed;
            continue;
          }
          if (index->add(o.hash, place, o.part, current->version, pathError) ==
                  SignatureIndex::AddResult::Failed ||
              !storePicture(o, pathError)) {
            Diagnostics::error(files[next], pathError);
            ++failed;
          } else {
            ++(wasStored ? updated : added);
          }
          continue;
        }
        std::string from = wasStored ? std::string() : movedFrom(present);
        bool ok = false;
        if (!from.empty()) {
          ok = index->movePath(from, place, pathError);
          if (ok) {
            movedAway.insert(from);
            ++moved;
          }
        } else {
          ok = index->addPath(id, place, pathError);
          if (ok) ++(wasStored ? updated : added);
        }
        ok = ok && storePicture(o, pathError);
        if (!ok) {
          Diagnostics::error(files[next], pathError);
          ++failed;
        }
      } else if (o.kind == Outcome::Kind::Failed) {
        Diagnostics::report(o.part);
        ++failed;
        // Remembered by content: changed bytes are tried again. A worker that could not start
        // says nothing about the file.
        std::string recordError;
        if (!o.failedBefore && !o.hash.empty() && !o.part.error.empty() &&
            !o.part.error.starts_with("cannot start the import worker") &&
            !index->setFailure(o.hash, &o.part.error, recordError)) {
          Diagnostics::error(files[next], recordError);
        }
      } else {
        for (const std::string& w : o.part.warnings) Diagnostics::warning(o.part.file, w);
        std::string addError;
        if ((failedBefore.count(o.hash) && !index->setFailure(o.hash, nullptr, addError)) ||
            index->add(o.hash, place, o.part, current->version, addError) ==
                SignatureIndex::AddResult::Failed ||
            !storePicture(o, addError)) {
          Diagnostics::error(files[next], addError);
          ++failed;
        } else {
          ++(wasStored ? updated : added);
        }
      }
    }
    pool.join();
  }
  if (interruption.signal() != 0) {
    progress.finish();
    std::string countError;
    const std::int64_t kept = index->count(countError);
    Diagnostics::note("index " + database_ + ": interrupted (" +
                      (interruption.signal() == SIGINT ? "SIGINT" : "SIGTERM") + "); " +
                      (kept >= 0 ? std::to_string(kept) : std::string("the")) +
                      " parts in the index are kept; run the same command again to resume");
    return kInterrupted + interruption.signal();
  }
  progress.update(files.size());
  progress.finish();

  // Stored paths under the paths given whose files are gone and were not renamed.
  std::vector<std::string> roots;
  for (const std::string& p : paths_) roots.push_back(storedPath(p));
  auto under = [&](const std::string& path) {
    for (const std::string& root : roots) {
      if (path == root ||
          (path.rfind(root, 0) == 0 && (root.ends_with('/') || path[root.size()] == '/'))) {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> missing;
  for (const StoredPath& p : storedPaths) {
    std::error_code ec;
    if (under(p.path) && !seen.count(p.path) && !movedAway.count(p.path) &&
        !std::filesystem::exists(p.path, ec) && !ec) {
      missing.push_back(p.path);
    }
  }
  for (const std::string& path : missing) {
    if (!prune_) continue;
    std::string removeError;
    if (index->removePath(path, removeError)) {
      Diagnostics::info(path + ": file gone, removed from the index");
      ++removed;
    } else {
      Diagnostics::error(path, removeError);
      ++failed;
    }
  }
  if (!quiet && !outdated.empty()) {
    Diagnostics::note("index " + database_ + ": " + std::to_string(outdated.size()) +
                      " parts were described with another specification; " +
                      std::to_string(redescribed) + " described again with " + current->text() +
                      ", " + std::to_string(gone) + " removed (file gone)");
  }
  if (!quiet) {
    std::string countError;
    std::int64_t total = index->count(countError);
    std::string summary =
        "index " + database_ + ": " + std::to_string(added) + " added, " + std::to_string(updated) +
        " updated, " + std::to_string(moved) + " moved, " + std::to_string(removed) + " removed, " +
        std::to_string(unchanged) + " unchanged, " + std::to_string(failed) + " failed";
    if (total < 0) {
      // An index that cannot be counted cannot be trusted either: say so instead of a total.
      Diagnostics::note(summary);
      Diagnostics::error(database_, "cannot count the parts: " + countError);
      return 1;
    }
    summary += "; " + std::to_string(total) + " parts in the index";
    if (!prune_ && !missing.empty()) {
      summary +=
          "; " + std::to_string(missing.size()) + " indexed files are gone (--prune removes them)";
    }
    Diagnostics::note(summary);
  }
  return failed ? 1 : 0;
}

}  // namespace varnex::cli
