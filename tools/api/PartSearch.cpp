/*
 * Opens an index for searching and answers one described part at a time with its nearest stored
 * files, solids or both. openIndex refuses an index with parts of another specification, which is
 * what lets answer compare vectors directly. answer parses the query's vectors from its text
 * entries, loads the rows into engines the caller can keep between queries, ranks and cuts the
 * hits, then looks up the paths and stored entries of those left. Hits, paths, shapes and solids
 * run in parallel: one position in all four is one hit. Trouble with the query goes to the
 * answer's error, an unreadable index to fatal.
 */
#include "tools/api/PartSearch.h"

#include <algorithm>

#include <filesystem>

#include "signature/PLMSimilarKeys.h"
#include "tools/api/SpecificationProbe.h"
#include "tools/parts/AnnIndex.h"
#include "tools/parts/SearchRows.h"
#include "tools/parts/ShapeComparison.h"
#include "tools/parts/SizeDistance.h"
#include "tools/parts/ValueParser.h"
#include "tools/parts/WorkerPool.h"

namespace varnex::cli {
namespace {

// Positions, in "shconcat_precond", of the part's extents along its three principal axes: the
// values the size filter compares.
constexpr std::size_t kExtentIndices[] = {0, 1, 2};

}  // namespace

std::unique_ptr<IndexStore> PartSearch::openIndex(const std::string& database, std::string& error,
                                                  SpecificationId* specification,
                                                  std::vector<std::string>* details) {
  if (!IndexStore::mayExist(database)) {
    error = "no such index";
    return nullptr;
  }
  std::unique_ptr<IndexStore> index = IndexStore::open(database, false, error);
  if (!index) return nullptr;
  // Signatures of two specifications are not comparable: the index must hold only parts
  // described the way the queries will be.
  const std::optional<SpecificationId> current = SpecificationProbe::current(error);
  if (!current) {
    // The probe's reason is still in error and becomes the end of the new text.
    error = "cannot tell the specification parts are described with: " + error;
    return nullptr;
  }
  // Set before the stored parts are checked, so the caller has it even when a mismatch makes this
  // return null.
  if (specification) *specification = *current;
  // Counted in the index only when its vector file cannot tell them.
  std::vector<SpecificationCount> described;
  SearchRows rows(*index, database, 1);
  const bool counted = rows.specifications(described, error);
  // Copied before the result is tested, so that details also tells what happened when the count
  // failed.
  if (details) details->insert(details->end(), rows.notes().begin(), rows.notes().end());
  if (!counted) return nullptr;
  std::string others;
  // A single part of another specification is enough to refuse the index. With 40 parts under A
  // and 3 under B, neither of them current, the text reads "40 with A; 3 with B". An index that
  // reports no specification at all passes.
  for (const SpecificationCount& c : described) {
    if (c.specification == *current) continue;
    others +=
        (others.empty() ? "" : "; ") + std::to_string(c.parts) + " with " + c.specification.text();
  }
  if (!others.empty()) {
    error = "parts described with another specification (" + others +
            ") are not compared with queries described with " + current->text() +
            ": run \"varnex index " + IndexStore::shown(database) +
            " PATH...\" to describe them again";
    return nullptr;
  }
  return index;
}

SearchAnswer PartSearch::answer(IndexStore& index, std::optional<SearchEngine>& engine,
                                const PartSignature& part, const SearchSettings& settings,
                                std::vector<std::string>& warnings, bool& fatal,
                                std::string& fatalError, std::optional<SearchEngine>* solidEngine,
                                std::vector<std::string>* details) {
  // Reset on each call, so one flag can serve many queries; fatalError keeps its old text and
  // means something only when fatal is set.
  fatal = false;
  std::string error;
  SearchAnswer answer;
  answer.file = part.file;
  std::optional<SearchEngine> ownSolids;
  std::optional<SearchEngine>& solidRows = solidEngine ? *solidEngine : ownSolids;
  const bool files = settings.among != SearchAmong::Solids;
  const bool solids = settings.among != SearchAmong::Files;
  std::vector<float> signature;
  std::vector<float> mirror;
  std::vector<float> precondition;
  if (part.ok()) {
    const std::string* text = part.find(PLMSimilarKeys::kSignature);
    const std::string* mirrorText = part.find(PLMSimilarKeys::kSignatureMirror);
    // The checks run as a chain and the first to fail names the error. The mirror vector is
    // demanded only when the settings ask for it, and must then be as long as the signature.
    if (!text || !ValueParser::parse(*text, signature, error) || signature.empty()) {
      answer.error = "no usable shconcat_signature in the query's signature";
    } else if (settings.mirror && (!mirrorText || !ValueParser::parse(*mirrorText, mirror, error) ||
                                   mirror.size() != signature.size())) {
      answer.error = "no usable shconcat_signature_mirror in the query's signature";
    } else {
      const std::string* pre = part.find(PLMSimilarKeys::kPrecondition);
      // Missing or unreadable size values are no error by themselves: the list is emptied, and the
      // two checks below fail the query only if the size filter or the ranking needs them. A
      // shape-only search without a size ratio goes on without them.
      if (!pre || !ValueParser::parse(*pre, precondition, error)) precondition.clear();
      if (settings.maxSizeRatio && precondition.size() < std::size(kExtentIndices)) {
        answer.error = "no extents in the query's shconcat_precond for --max-size-ratio";
      } else if (!settings.shapeOnly && precondition.size() < SizeDistance::kValues) {
        answer.error =
            "no size values in the query's shconcat_precond (--shape-only ranks without them)";
      }
    }
  } else {
    answer.error = part.error;
  }
  // Loaded once, for the first query; the signature length is the same for every part made
  // with the same specification.
  auto load = [&](std::optional<SearchEngine>& into, VectorRows kind) {
    if (into) return true;
    IndexVectors vectors;
    if (!index.loadVectors(signature.size(), vectors, error, false, kind)) {
      fatalError = error;
      fatal = true;
      return false;
    }
    for (const IndexVectors::Problem& p : vectors.problems) {
      warnings.push_back((kind == VectorRows::Solids ? index.describeSolid(p) : index.describe(p)) +
                         (p.refused ? "; not searched" : "; searched without its size values"));
    }
    // The problems listed can be fewer than the rows affected. With 12 skipped, 5 without sizes
    // and 10 listed, this warns of 7 more. The subtraction is unsigned, so it relies on the list
    // never being longer than the two counts together.
    if (std::size_t more = vectors.skipped + vectors.withoutSizes - vectors.problems.size()) {
      warnings.push_back(std::to_string(more) + " more " +
                         (kind == VectorRows::Solids ? "solids" : "parts") + " like these");
    }
    into.emplace(std::move(vectors));
    return true;
  };
  // The files' rows come from the vector file beside the index when it is current.
  auto loadFiles = [&]() {
    // An engine kept from an earlier query ends the work here, so the warnings about badly held
    // rows are given once per engine and not once per query.
    if (engine) return true;
    // Tested before any row is read, so an unavailable approximate search fails without the cost
    // of loading.
    if (std::string why; settings.ann && !AnnIndex::available(why)) {
      fatalError = "--ann: " + why;
      fatal = true;
      return false;
    }
    const unsigned threads = settings.threads ? settings.threads : WorkerPool::hardwareThreads();
    SearchRows source(index, index.path(), threads);
    LoadedRows rows;
    const bool loaded = source.load(signature.size(), rows, error);
    if (details) details->insert(details->end(), source.notes().begin(), source.notes().end());
    if (!loaded) {
      fatalError = error;
      fatal = true;
      return false;
    }
    for (const IndexVectors::Problem& p : rows.problems) {
      warnings.push_back(index.describe(p) +
                         (p.refused ? "; not searched" : "; searched without its size values"));
    }
    if (std::size_t more = rows.skipped + rows.withoutSizes - rows.problems.size()) {
      warnings.push_back(std::to_string(more) + " more parts like these");
    }
    engine = std::move(rows.engine);
    // From here on nothing is fatal: the exact engine is already in place, and without an attached
    // approximate index the search still answers, with a warning.
    if (settings.ann && !index.keepsSideFiles()) {
      warnings.push_back(
          "--ann: an approximate index is kept only beside an SQLite index; searched exactly");
    } else if (settings.ann) {
      // Opened with the rows: it answers only over the rows it was made from.
      const std::string path = AnnIndex::pathFor(index.path());
      std::string reason;
      // The stamp comes from the same source that loaded the rows, which ties the approximate
      // index to exactly these rows.
      std::unique_ptr<AnnIndex> ann = AnnIndex::open(path, source.stamp(), *engine, reason);
      if (ann) {
        engine->attach(std::move(ann));
      } else {
        warnings.push_back(path + ": " + reason + "; searched exactly");
      }
    }
    return true;
  };
  if (answer.error.empty()) {
    // The answer returned here has an empty error, so a caller must look at fatal before taking it
    // for a search without hits. Solids are not loaded once the files have failed.
    if ((files && !loadFiles()) || (solids && !load(solidRows, VectorRows::Solids))) {
      return answer;
    }
    const SearchEngine& any = files ? *engine : *solidRows;
    // An engine filled for an earlier query has that query's length, so a later query of another
    // length is turned away here instead of being searched.
    if (signature.size() != any.dimension()) {
      answer.error = "signature length " + std::to_string(signature.size()) +
                     " differs from the index's " + std::to_string(any.dimension());
    }
  }
  if (answer.error.empty()) {
    SearchQuery query;
    query.signature = signature;
    query.mirror = mirror;
    query.k = settings.k;
    query.preconditions = precondition;
    query.shapeOnly = settings.shapeOnly;
    std::vector<float> sizes;
    if (settings.maxSizeRatio) {
      // Sizes and sizeIndices go in step: the size at position i is the query's own value at the
      // precondition position named there. The length check above keeps these reads in range.
      for (std::size_t at : kExtentIndices) sizes.push_back(precondition[at]);
      query.maxSizeRatio = settings.maxSizeRatio;
      query.sizes = sizes;
      query.sizeIndices = kExtentIndices;
    }
    query.threads = settings.threads ? settings.threads : WorkerPool::hardwareThreads();
    // The approximate index holds the files' rows only: the solids are scanned exactly.
    SearchQuery solidQuery = query;
    // Set after the copy was taken, so solidQuery keeps the default.
    query.approximate = settings.ann;
    // Files and solids ranked together: by distance, a file before a solid, then by id.
    struct Found {
      SearchHit hit;
      bool solid;
    };
    std::vector<Found> found;
    if (files) {
      // Files and solids are each searched for k hits of their own, because all of the nearest k
      // may be of one kind. With k = 10 up to 20 are gathered here and cut to 10 after the sort.
      for (const SearchHit& hit : engine->search(query)) found.push_back({hit, false});
    }
    if (solids) {
      for (const SearchHit& hit : solidRows->search(solidQuery)) found.push_back({hit, true});
    }
    // The kind is compared before the id, since part ids and solid ids are separate numberings. At
    // an equal distance, file 9 comes before solid 3. With every tie settled, the order does not
    // depend on how the hits were gathered.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      if (a.hit.distance != b.hit.distance) return a.hit.distance < b.hit.distance;
      if (a.solid != b.solid) return !a.solid;
      return a.hit.id < b.hit.id;
    });
    if (found.size() > settings.k) found.resize(settings.k);
    // Hits come nearest first, so the thresholds cut a tail.
    std::vector<bool> solidHit;
    for (const Found& f : found) {
      const double d = static_cast<double>(f.hit.distance);
      // Both limits are inclusive: with a maximum distance of 0.5, a hit at 0.5 stays and one at
      // 0.6 ends the loop. Stopping at the first miss also relies on the score not rising as the
      // distance grows.
      if ((settings.maxDistance && d > *settings.maxDistance) ||
          (settings.minScore && ShapeComparison::score(d) < *settings.minScore)) {
        break;
      }
      answer.hits.push_back(f.hit);
      solidHit.push_back(f.solid);
    }
    for (std::size_t h = 0; h < answer.hits.size(); ++h) {
      const SearchHit& hit = answer.hits[h];
      std::optional<StoredSolid> solid;
      // A file's hit id is already its part id; a solid's leads to the part it belongs to through
      // solidOf.
      std::int64_t partId = hit.id;
      if (solidHit[h]) {
        StoredSolid stored;
        if (index.solidOf(hit.id, stored, error)) {
          partId = stored.partId;
        } else {
          // The hit is kept although its solid cannot be read. The record is started afresh with
          // the id alone, so no half-read field is passed on.
          warnings.push_back(error);
          stored = StoredSolid{};
          stored.id = hit.id;
          partId = 0;
        }
        solid = std::move(stored);
      }
      answer.solids.push_back(std::move(solid));
      std::vector<std::string> paths;
      // The placeholder keeps paths in step with hits and guarantees the first path that is read
      // just below.
      if (!index.pathsOf(partId, paths, error) || paths.empty()) paths = {"?"};
      answer.paths.push_back(std::move(paths));
      // Both distances and the mirror rule as compare has them, from the stored entries.
      HitShape shape;
      PartSignature stored;
      stored.file = answer.paths.back().front();
      // These distances are for display and do not change the ranking. If the entries cannot be
      // read or compared, the hit stays with both distances unset and mirrored false.
      if (solidHit[h] ? index.solidEntriesOf(hit.id, stored, error)
                      : index.entriesOf(hit.id, stored, error)) {
        Comparison c = ShapeComparison::compare(part, stored);
        if (c.error.empty()) {
          shape.direct = c.overall;
          shape.mirror = c.mirror;
          // The mirror distance is filled in whenever compare has one, but the hit is called
          // mirrored only when the search asked for mirrors.
          shape.mirrored =
              settings.mirror && ShapeComparison::mirrored(*c.overall, c.mirror, c.chirality);
        }
      }
      answer.shapes.push_back(shape);
    }
  }
  return answer;
}

}  // namespace varnex::cli
