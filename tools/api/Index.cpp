/*
 * Opens a part index and adds to it, searches it, groups its duplicates and counts its parts,
 * turning internal results into public ones. The handle opened first serves only the count: adding
 * and grouping work from the stored path, and searching keeps a second handle and an engine
 * between calls. An add drops that search state, so the next search loads it again. Failures come
 * back as a Result whose text mostly starts with the index's shown path.
 */
#include "varnex/Index.h"

#include <filesystem>
#include <iterator>
#include <optional>
#include <utility>

#include "tools/api/DuplicateGrouping.h"
#include "tools/api/IndexUpdate.h"
#include "tools/api/PartSearch.h"
#include "tools/api/detail/ApiAccess.h"
#include "tools/api/detail/ImportSettings.h"
#include "tools/import/isolation/IsolatedImporter.h"
#include "tools/parts/IndexStore.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/ShapeComparison.h"

namespace varnex {

struct Index::Impl {
  std::string path;
  bool writable = false;
  std::unique_ptr<cli::IndexStore> index;
  // For searches: the index checked to hold parts of the current specification, and its
  // vectors, loaded on the first search; both dropped when parts are added.
  std::unique_ptr<cli::IndexStore> searched;
  std::optional<cli::SearchEngine> engine;
};

namespace {

// An update's messages gathered into the summary, and its progress handed to the caller.
class GatheredEvents : public cli::IndexEvents {
 public:
  // Keeps references only, so the database text, the summary and the callback must outlive this
  // object.
  GatheredEvents(const std::string& database, AddSummary& summary, const ProgressCallback& progress)
      : database_(database), summary_(summary), progress_(progress) {}
  void attach(cli::IndexUpdate& update) { update_ = &update; }
  void error(const std::string& subject, const std::string& message) override {
    summary_.failures.push_back(subject + ": " + message);
  }
  void warning(const std::string& subject, const std::string& message) override {
    summary_.warnings.push_back(subject + ": " + message);
  }
  void remark(const std::string& message) override { summary_.warnings.push_back(message); }
  void describedWith(const cli::SpecificationId&) override {}
  void progress(std::size_t done, std::size_t total) override {
    // A callback that returns false stops the run with reason -1, which add() reports as stopped;
    // an empty callback lets it run to the end. The update calls this outside its own lock, so
    // stop() can take that lock here.
    if (progress_ && !progress_(done, total) && update_ != nullptr) update_->stop(-1);
  }
  // The first failure of the run, for a run that did nothing.
  std::string firstFailure() const {
    return summary_.failures.empty() ? database_ + ": the index cannot be updated"
                                     : summary_.failures.front();
  }

 private:
  const std::string& database_;
  AddSummary& summary_;
  const ProgressCallback& progress_;
  cli::IndexUpdate* update_ = nullptr;
};

}  // namespace

Index::Index(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from Index has no Impl left, so it may only be assigned to or destroyed.
Index::Index(Index&&) noexcept = default;
Index& Index::operator=(Index&&) noexcept = default;
Index::~Index() = default;

Result<Index> Index::open(const std::string& path, IndexMode mode) {
  const bool writable = mode == IndexMode::ReadWrite;
  // Only a read-only open needs the index to be there already; for ReadWrite an absent path is
  // left to IndexStore::open.
  if (!writable && !cli::IndexStore::mayExist(path)) {
    return Result<Index>::failure(cli::IndexStore::shown(path) + ": no such index");
  }
  std::string error;
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->writable = writable;
  impl->index = cli::IndexStore::open(path, writable, error);
  if (!impl->index) return Result<Index>::failure(cli::IndexStore::shown(path) + ": " + error);
  return Index(std::move(impl));
}

Result<AddSummary> Index::add(const std::vector<std::string>& paths, unsigned jobs,
                              const ProgressCallback& progress, const ImportOptions& options) {
  if (!impl_->writable) {
    return Result<AddSummary>::failure(cli::IndexStore::shown(impl_->path) +
                                       ": opened read-only; parts cannot be added");
  }
  if (const std::string problem = detail::problemOf(options); !problem.empty()) {
    return Result<AddSummary>::failure(problem);
  }
  cli::IndexUpdateSettings settings;
  settings.units.setDefault(options.unit);
  // The settings hold just a pointer to these workers, so they are declared ahead of the update
  // and outlive its run.
  IsolatedImporter workers(detail::isolationSettings(options));
  settings.database = impl_->path;
  settings.paths = paths;
  settings.import = detail::readerOptions(options);
  settings.threads = jobs;
  settings.memoryMiB = options.memoryMiB;
  settings.workers = &workers;
  AddSummary summary;
  // A named string, because events keeps a reference to it and firstFailure() may read it after
  // the run.
  const std::string shown = cli::IndexStore::shown(impl_->path);
  GatheredEvents events(shown, summary, progress);
  cli::IndexUpdate update(std::move(settings), events);
  // The update takes the events in its constructor, so the link back can only be made afterwards;
  // it must be in place before run(), or a callback's false would be ignored.
  events.attach(update);
  const cli::IndexUpdateSummary done = update.run();
  // What the searches knew is out of date.
  impl_->engine.reset();
  // Done before the result is looked at, since a stopped or partly failed run may still have
  // committed parts. The next search then opens the index afresh.
  impl_->searched.reset();
  // A run that gave up before touching any file has reported an error by then, and that becomes
  // the failure text. A stopped run does count as run and returns a summary.
  if (!done.ran) return Result<AddSummary>::failure(events.firstFailure());
  summary.added = done.added;
  // Parts described again for a new specification count as updated: 2 updated and 3 redescribed
  // give 5.
  summary.updated = done.updated + done.redescribed;
  summary.moved = done.moved;
  summary.unchanged = done.unchanged;
  // Can differ from the length of failures: an error while collecting files counts here but
  // arrives as a remark, so one such error alone gives failed 1, no failures and one warning.
  summary.failed = done.failed;
  summary.stopped = done.stopped != 0;
  return summary;
}

Result<std::vector<SearchRow>> Index::search(const Signature& query, const SearchOptions& options) {
  using Rows = Result<std::vector<SearchRow>>;
  std::string error;
  if (!impl_->searched) {
    // On failure searched stays null, so the next search tries to open the index again.
    impl_->searched = cli::PartSearch::openIndex(impl_->path, error);
    if (!impl_->searched) return Rows::failure(cli::IndexStore::shown(impl_->path) + ": " + error);
  }
  cli::SearchSettings settings;
  settings.k = options.k;
  settings.mirror = options.mirror;
  settings.shapeOnly = options.shapeOnly;
  settings.maxDistance = options.maxDistance;
  settings.maxSizeRatio = options.maxSizeRatio;
  settings.threads = options.threads;
  std::vector<std::string> warnings;
  bool fatal = false;
  const cli::SearchAnswer answer =
      cli::PartSearch::answer(*impl_->searched, impl_->engine, SignatureAccess::of(query), settings,
                              warnings, fatal, error);
  // A fatal error concerns the index and is told with its path; answer.error concerns the query
  // and is told with the query's source, when it has one.
  if (fatal) return Rows::failure(cli::IndexStore::shown(impl_->path) + ": " + error);
  if (!answer.error.empty()) {
    return Rows::failure(query.source().empty() ? answer.error
                                                : query.source() + ": " + answer.error);
  }
  std::vector<SearchRow> rows;
  // The answer's hits, paths and shapes run in parallel: entry i of each describes the same hit.
  for (std::size_t i = 0; i < answer.hits.size(); ++i) {
    const cli::SearchHit& hit = answer.hits[i];
    SearchRow row;
    row.id = hit.id;
    row.paths = answer.paths[i];
    row.distance = static_cast<double>(hit.distance);
    row.shapeDistance = static_cast<double>(hit.shape);
    row.sizeRatio = static_cast<double>(hit.sizeRatio);
    row.score = cli::ShapeComparison::score(row.distance);
    row.relation = answer.shapes[i].mirrored ? MirrorRelation::Mirror : MirrorRelation::Direct;
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<DuplicateReport> Index::duplicates(const DuplicateOptions& options) {
  cli::DuplicateSettings settings;
  settings.maxDistance = options.maxDistance;
  settings.shapeOnly = options.shapeOnly;
  std::vector<cli::DuplicateSection> sections;
  DuplicateReport report;
  std::string error;
  // Opens the index by path, read-only, so it uses neither the handle from open() nor the cached
  // search state.
  if (!cli::DuplicateGrouping::find(impl_->path, settings, options.threads, sections,
                                    report.warnings, error)) {
    return Result<DuplicateReport>::failure(cli::IndexStore::shown(impl_->path) + ": " + error);
  }
  for (std::string& w : report.warnings) w = cli::IndexStore::shown(impl_->path) + ": " + w;
  // The order must match the sections find() fills: identical files, same geometry, near variants,
  // mirror pairs. Sections are matched by position, not by key, so sections[1] lands in
  // sameGeometry.
  std::vector<std::vector<DuplicateMember>>* into[] = {&report.identical, &report.sameGeometry,
                                                       &report.nearVariants, &report.mirrorPairs};
  for (std::size_t s = 0; s < sections.size() && s < std::size(into); ++s) {
    for (const cli::DuplicateGroup& g : sections[s].groups) {
      std::vector<DuplicateMember> members;
      for (const cli::DuplicateMember& m : g.members) {
        // The public member carries no shape distance or extents; those two stay behind.
        members.push_back({m.id, m.paths, m.distance, m.sizeRatio, m.relation});
      }
      into[s]->push_back(std::move(members));
    }
  }
  return report;
}

Result<std::size_t> Index::size() {
  std::string error;
  const std::int64_t n = impl_->index->count(error);
  // A negative count signals failure, with the reason in error; 0 is a valid, empty index.
  if (n < 0)
    return Result<std::size_t>::failure(cli::IndexStore::shown(impl_->path) + ": " + error);
  return static_cast<std::size_t>(n);
}

}  // namespace varnex
