#include "tools/varnex/IndexCommand.h"

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "tools/import/ImportFormats.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/FileCollector.h"
#include "tools/varnex/FileHasher.h"
#include "tools/varnex/FiniteRange.h"
#include "tools/varnex/ProgressBar.h"
#include "tools/varnex/SignatureComputer.h"
#include "tools/varnex/SignatureIndex.h"
#include "tools/varnex/SpecificationProbe.h"
#include "tools/varnex/WorkerPool.h"

namespace varnex::cli {
namespace {

// What a worker found out about one file. Gone: a stored part's file is missing or holds other
// bytes now, so the part cannot be described again.
struct Outcome {
  enum class Kind { Known, Failed, Computed, Gone } kind = Kind::Failed;
  std::string hash;
  PartSignature part;
};

std::string storedPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

CLI::App* IndexCommand::configure(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("index",
                         "Compute the signatures of every part file under the paths into an index "
                         "(an SQLite database); files already indexed (same content) are skipped");
  command->add_option("database", database_, "Index file, created when missing")->required();
  command->add_option("paths", paths_, "Part files and directories (searched recursively)")
      ->required();
  command->add_option("-j,--jobs", threads_, "Worker threads (default: all cores)")
      ->check(FiniteRange(1, 4096));
  command->add_flag("-q,--quiet", quiet_, "No progress bar and no summary line");
  common_.addTo(*command);
  command->footer(
      "Each file is committed on its own: an interrupted run keeps every file it finished, and "
      "running again resumes. Files that fail are not stored and are tried again next time.");
  return command;
}

int IndexCommand::run(FILE* /*out*/) {
  std::string error;
  const std::optional<SpecificationId> current = SpecificationProbe::current(error);
  if (!current) {
    Diagnostics::error(database_,
                       "cannot tell the specification parts are described with: " + error);
    return 1;
  }
  std::unique_ptr<SignatureIndex> index = SignatureIndex::open(database_, true, error);
  if (!index) {
    Diagnostics::error(database_, error);
    return 1;
  }
  std::unordered_set<std::string> known;
  std::vector<StoredPart> outdated;
  if (!index->hashes(known, error) || !index->partsNotDescribedWith(*current, outdated, error)) {
    Diagnostics::error(database_, error);
    return 1;
  }
  // Parts described with another specification are described again from their stored paths,
  // first; a file found again under the paths at its stored place is left to that.
  std::unordered_set<std::string> outdatedPlaces;
  for (const StoredPart& part : outdated) {
    known.erase(part.hash);
    outdatedPlaces.insert(part.hash + '\n' + part.path);
  }
  CollectedFiles collected = FileCollector::collect(
      paths_, [](const std::string& p) { return ImportFormats::isSupportedExtension(p); });
  for (const std::string& e : collected.errors) Diagnostics::note(e);
  std::vector<std::string> files;
  for (const StoredPart& part : outdated) files.push_back(part.path);
  files.insert(files.end(), collected.files.begin(), collected.files.end());

  // Workers finish in any order; the writer (this thread) commits in file order, so that the
  // index is the same whatever the thread count.
  std::vector<std::optional<Outcome>> slots(files.size());
  std::mutex mutex;
  std::condition_variable ready;
  std::size_t finished = 0;
  auto job = [&](std::size_t i) {
    Outcome o;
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
    } else if (!stored && (known.count(o.hash) ||
                           outdatedPlaces.count(o.hash + '\n' + storedPath(files[i])))) {
      o.kind = Outcome::Kind::Known;
    } else {
      o.part = SignatureComputer::compute(files[i], common_.import);
      o.kind = o.part.ok() ? Outcome::Kind::Computed : Outcome::Kind::Failed;
    }
    std::lock_guard lock(mutex);
    slots[i] = std::move(o);
    ++finished;
    ready.notify_one();
  };

  bool showProgress = !quiet_ && isatty(STDERR_FILENO);
  ProgressBar progress(stderr, files.size(), showProgress);
  std::size_t added = 0;
  std::size_t redescribed = 0;
  std::size_t gone = 0;
  std::size_t skipped = 0;
  std::size_t failed = collected.errors.size();
  {
    unsigned threads = threads_ ? threads_ : WorkerPool::hardwareThreads();
    WorkerPool pool(threads, files.size(), job);
    for (std::size_t next = 0; next < files.size(); ++next) {
      Outcome o;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] {
          progress.update(finished);
          return slots[next].has_value();
        });
        o = std::move(*slots[next]);
        slots[next].reset();
      }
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
        if (index->replace(outdated[next].id, o.part, current->version, replaceError)) {
          ++redescribed;
        } else {
          Diagnostics::error(files[next], replaceError);
          ++failed;
        }
      } else if (o.kind == Outcome::Kind::Known) {
        ++skipped;
      } else if (o.kind == Outcome::Kind::Failed) {
        Diagnostics::report(o.part);
        ++failed;
      } else {
        for (const std::string& w : o.part.warnings) Diagnostics::warning(o.part.file, w);
        std::string addError;
        switch (index->add(o.hash, storedPath(files[next]), o.part, current->version, addError)) {
          case SignatureIndex::AddResult::Added:
            ++added;
            break;
          case SignatureIndex::AddResult::AlreadyIndexed:
            ++skipped;
            break;
          case SignatureIndex::AddResult::Failed:
            Diagnostics::error(files[next], addError);
            ++failed;
            break;
        }
      }
    }
    pool.join();
  }
  progress.update(files.size());
  progress.finish();
  if (!quiet_ && !outdated.empty()) {
    Diagnostics::note("index " + database_ + ": " + std::to_string(outdated.size()) +
                      " parts were described with another specification; " +
                      std::to_string(redescribed) + " described again with " + current->text() +
                      ", " + std::to_string(gone) + " removed (file gone)");
  }
  if (!quiet_) {
    std::string countError;
    std::int64_t total = index->count(countError);
    std::string summary = "index " + database_ + ": " + std::to_string(added) + " added, " +
                          std::to_string(skipped) + " already indexed, " + std::to_string(failed) +
                          " failed";
    if (total < 0) {
      // An index that cannot be counted cannot be trusted either: say so instead of a total.
      Diagnostics::note(summary);
      Diagnostics::error(database_, "cannot count the parts: " + countError);
      return 1;
    }
    Diagnostics::note(summary + "; " + std::to_string(total) + " parts in the index");
  }
  return failed ? 1 : 0;
}

}  // namespace varnex::cli
