#include "tools/api/IndexUpdate.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "tools/api/SignatureComputer.h"
#include "tools/api/SpecificationProbe.h"
#include "tools/import/ImportFormats.h"
#include "tools/parts/FileCollector.h"
#include "tools/parts/FileHasher.h"
#include "tools/parts/IndexStore.h"
#include "tools/parts/WorkerPool.h"
#include "tools/render/ThumbnailRenderer.h"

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
  // With perSolid: the part's solids, and whether they are all that is new (a part indexed
  // before without them).
  std::vector<SolidSignature> solids;
  bool solidsOnly = false;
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

std::string storedPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

IndexUpdate::IndexUpdate(IndexUpdateSettings settings, IndexEvents& events)
    : settings_(std::move(settings)), events_(events) {}

void IndexUpdate::stop(int reason) {
  std::lock_guard lock(mutex_);
  if (stop_.load() == 0) stop_.store(reason == 0 ? -1 : reason);
  ready_.notify_all();
}

void IndexUpdate::report(const PartSignature& part) {
  for (const std::string& w : part.warnings) events_.warning(part.file, w);
  if (!part.ok()) events_.error(part.file, part.error);
}

IndexUpdateSummary IndexUpdate::run() {
  IndexUpdateSummary summary;
  std::string error;
  // A mistyped path would otherwise make an empty index, or (with --prune) empty an existing
  // one: nothing is touched. Pruning a folder that is gone is still allowed on an existing index.
  const bool databaseExists = IndexStore::mayExist(settings_.database);
  bool missingPath = false;
  std::vector<std::string> present;  // the paths to collect files under
  for (const std::string& path : settings_.paths) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      present.push_back(path);
    } else if (!(settings_.prune && databaseExists)) {
      events_.error(path, "no such file or directory; nothing was indexed");
      missingPath = true;
    }
  }
  if (missingPath) return summary;
  const std::optional<SpecificationId> current = SpecificationProbe::current(error);
  if (!current) {
    events_.error(IndexStore::shown(settings_.database),
                  "cannot tell the specification parts are described with: " + error);
    return summary;
  }
  summary.current = *current;
  events_.describedWith(*current);
  std::unique_ptr<IndexStore> index = IndexStore::open(settings_.database, true, error);
  if (!index) {
    events_.error(IndexStore::shown(settings_.database), error);
    return summary;
  }
  std::unordered_set<std::string> known;
  std::unordered_set<std::string> withoutPicture;  // with --thumbnails: parts to draw
  std::vector<StoredPart> outdated;
  std::vector<StoredPath> storedPaths;
  std::unordered_map<std::string, std::string> failedBefore;  // hash -> reason
  std::unordered_set<std::string> withSolids;                 // with perSolid: parts done
  if ((settings_.perSolid && !index->hashesWithSolids(withSolids, error)) ||
      (settings_.thumbnails && !index->hashesWithoutThumbnail(withoutPicture, error)) ||
      !index->failures(failedBefore, error) || !index->hashes(known, error) ||
      !index->partsNotDescribedWith(*current, outdated, error) ||
      !index->paths(storedPaths, error)) {
    events_.error(IndexStore::shown(settings_.database), error);
    return summary;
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
  for (const std::string& e : collected.errors) events_.remark(e);
  if (collected.files.empty() && collected.errors.empty() && !present.empty()) {
    events_.remark(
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
    if (settings_.thumbnails) draw = [&](const TAV3DRep& rep) { o.png = renderers.draw(rep); };
    o.part =
        SignatureComputer::compute(file, settings_.import, settings_.units.scaleFor(file), draw,
                                   settings_.workers, settings_.perSolid ? &o.solids : nullptr);
  };
  std::vector<std::optional<Outcome>> slots(files.size());
  std::size_t finished = 0;
  auto job = [&](std::size_t i) {
    Outcome o;
    if (stop_.load() != 0) {
      // Left for the next run.
      std::lock_guard lock(mutex_);
      slots[i] = std::move(o);
      ++finished;
      ready_.notify_one();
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
      if (settings_.perSolid && !withSolids.count(o.hash)) {
        // Indexed before without its solids: described again for them (and its picture).
        computeInto(files[i], o);
        o.solidsOnly = true;
      } else if (withoutPicture.count(o.hash)) {
        // Indexed without a picture: only the import is needed to draw it.
        ImportResult imported =
            SignatureComputer::importFile(files[i], settings_.import, settings_.workers);
        if (imported.ok()) o.png = renderers.draw(*imported.rep);
      }
    } else if (auto failure = failedBefore.find(o.hash);
               !stored && !settings_.retryFailed && failure != failedBefore.end()) {
      // A file that crashed, hung or failed once would cost its whole time limit on every run.
      o.part.file = files[i];
      o.part.error = failure->second + " (failed before; --retry-failed tries it again)";
      o.failedBefore = true;
    } else {
      computeInto(files[i], o);
      o.kind = o.part.ok() ? Outcome::Kind::Computed : Outcome::Kind::Failed;
    }
    std::lock_guard lock(mutex_);
    slots[i] = std::move(o);
    ++finished;
    ready_.notify_one();
  };

  std::size_t& added = summary.added;
  std::size_t& updated = summary.updated;
  std::size_t& moved = summary.moved;
  std::size_t& removed = summary.removed;
  std::size_t& unchanged = summary.unchanged;
  std::size_t& redescribed = summary.redescribed;
  std::size_t& gone = summary.gone;
  std::size_t& failed = summary.failed;
  failed = collected.errors.size();
  summary.outdated = outdated.size();
  summary.ran = true;
  std::unordered_set<std::string> movedAway;  // stored paths a file moved from in this run
  // Stores the picture drawn for the outcome's part, if any.
  auto storePicture = [&](const Outcome& o, std::string& pictureError) {
    return o.png.empty() || index->setThumbnail(o.hash, o.png, pictureError);
  };
  // Stores the solids of the outcome's part, with perSolid, once its part is stored.
  std::size_t solidsStored = 0;
  auto storeSolids = [&](const Outcome& o, std::string& solidsError) {
    if (!settings_.perSolid || !o.part.ok()) return true;
    if (!index->setSolids(o.hash, o.solids, solidsError)) return false;
    solidsStored += o.solids.size();
    return true;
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
    const std::uint64_t perWorker = std::uint64_t{settings_.memoryMiB} << 20;
    unsigned threads =
        settings_.threads ? settings_.threads : WorkerPool::threadsWithinMemory(perWorker);
    // On several threads the largest files are handed out first: a run cannot end before its
    // longest file, and one started last would leave the other threads idle while it runs. The
    // writer still commits in file order. One thread gains nothing from it and goes in file
    // order, so that a stopped run keeps every file it described.
    std::vector<std::uint64_t> sizes(files.size(), 0);
    for (std::size_t i = 0; threads > 1 && i < files.size(); ++i) {
      std::error_code ec;
      const std::uintmax_t bytes = std::filesystem::file_size(files[i], ec);
      if (!ec) sizes[i] = bytes;
    }
    WorkerPool pool(threads, WorkerPool::largestFirst(sizes), job);
    for (std::size_t next = 0; next < files.size(); ++next) {
      Outcome o;
      {
        std::unique_lock lock(mutex_);
        // The progress is told outside the lock: the listener may ask to stop.
        for (std::size_t told = files.size() + 1;;) {
          if (finished != told) {
            told = finished;
            lock.unlock();
            events_.progress(told, files.size());
            lock.lock();
          } else if (slots[next].has_value() || stop_.load() != 0) {
            break;
          } else {
            ready_.wait(lock);
          }
        }
        if (stop_.load() != 0) break;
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
          events_.warning(files[next], o.part.error + "; its part, described with " +
                                           outdated[next].specification.text() +
                                           ", is removed from the index");
          ++gone;
        } else {
          events_.error(files[next], removeError);
          ++failed;
        }
      } else if (next < outdated.size() && o.kind == Outcome::Kind::Computed) {
        for (const std::string& w : o.part.warnings) events_.warning(o.part.file, w);
        std::string replaceError;
        if (index->replace(outdated[next].id, o.part, current->version, replaceError) &&
            storePicture(o, replaceError) && storeSolids(o, replaceError)) {
          ++redescribed;
        } else {
          events_.error(files[next], replaceError);
          ++failed;
        }
      } else if (o.kind == Outcome::Kind::Known && wasStored && before->second->hash == o.hash) {
        std::string pictureError;
        if (o.solidsOnly && !o.part.ok()) {
          events_.warning(files[next], "its solids are not described: " + o.part.error);
        }
        if (storePicture(o, pictureError) && (!o.solidsOnly || storeSolids(o, pictureError))) {
          ++unchanged;
        } else {
          events_.error(files[next], pictureError);
          ++failed;
        }
      } else if (o.kind == Outcome::Kind::Known) {
        // Bytes already indexed, at a path that is new or held other bytes before.
        auto it = byHash.find(o.hash);
        std::int64_t id = it != byHash.end() ? it->second.front()->id : 0;
        std::vector<std::string> present;
        std::string pathError;
        if (id != 0 && !index->pathsOf(id, present, pathError)) {
          events_.error(files[next], pathError);
          ++failed;
          continue;
        }
        // Described now, one file at a time, and added as bytes of their own.
        auto describeAndAdd = [&] {
          computeInto(files[next], o);
          if (!o.part.ok()) {
            report(o.part);
            ++failed;
            return;
          }
          if (index->add(o.hash, place, o.part, current->version, pathError) ==
                  IndexStore::AddResult::Failed ||
              !storePicture(o, pathError) || !storeSolids(o, pathError)) {
            events_.error(files[next], pathError);
            ++failed;
          } else {
            ++(wasStored ? updated : added);
          }
        };
        if (present.empty()) {
          // Its part went earlier in this run (the file that held the bytes took others), or it
          // is known only from a part described again.
          describeAndAdd();
          continue;
        }
        std::string from = wasStored ? std::string() : movedFrom(present);
        IndexStore::PathChange change = IndexStore::PathChange::Failed;
        if (!from.empty()) {
          change = index->movePath(from, place, pathError);
          if (change == IndexStore::PathChange::Done) {
            movedAway.insert(from);
            ++moved;
          }
        } else {
          change = index->addPath(id, place, pathError);
          if (change == IndexStore::PathChange::Done) ++(wasStored ? updated : added);
        }
        if (change == IndexStore::PathChange::Gone) {
          // Another writer removed the part or moved the path since this run read the index.
          describeAndAdd();
          continue;
        }
        bool ok = change == IndexStore::PathChange::Done && storePicture(o, pathError) &&
                  (!o.solidsOnly || storeSolids(o, pathError));
        if (!ok) {
          events_.error(files[next], pathError);
          ++failed;
        }
      } else if (o.kind == Outcome::Kind::Failed) {
        report(o.part);
        ++failed;
        // Remembered by content: changed bytes are tried again. A worker that could not start
        // says nothing about the file.
        std::string recordError;
        if (!o.failedBefore && !o.hash.empty() && !o.part.error.empty() &&
            !o.part.error.starts_with("cannot start the import worker") &&
            !index->setFailure(o.hash, &o.part.error, recordError)) {
          events_.error(files[next], recordError);
        }
      } else {
        for (const std::string& w : o.part.warnings) events_.warning(o.part.file, w);
        std::string addError;
        if ((failedBefore.count(o.hash) && !index->setFailure(o.hash, nullptr, addError)) ||
            index->add(o.hash, place, o.part, current->version, addError) ==
                IndexStore::AddResult::Failed ||
            !storePicture(o, addError) || !storeSolids(o, addError)) {
          events_.error(files[next], addError);
          ++failed;
        } else {
          ++(wasStored ? updated : added);
        }
      }
    }
    pool.join();
  }
  if (stop_.load() != 0) {
    summary.stopped = stop_.load();
    summary.total = index->count(summary.countError);
    return summary;
  }
  events_.progress(files.size(), files.size());

  // Stored paths under the paths given whose files are gone and were not renamed.
  std::vector<std::string> roots;
  for (const std::string& p : settings_.paths) roots.push_back(storedPath(p));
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
    if (!settings_.prune) continue;
    std::string removeError;
    if (index->removePath(path, removeError)) {
      events_.remark(path + ": file gone, removed from the index");
      ++removed;
    } else {
      events_.error(path, removeError);
      ++failed;
    }
  }
  summary.missing = settings_.prune ? 0 : missing.size();
  summary.total = index->count(summary.countError);
  summary.solidsDescribed = solidsStored;
  summary.solidsTotal = index->solidCount(summary.countError);
  return summary;
}

}  // namespace varnex::cli
