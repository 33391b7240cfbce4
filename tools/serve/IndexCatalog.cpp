/*
 * Answers the search page's requests from one index, turning library results into the Catalog
 * types the page lists. open does the costly work once: it opens the store, finds the duplicate
 * groups and copies them into sections_, which sections later hands out as they were then. A
 * stored part and an uploaded file reach a PartSignature by different routes, one read back from
 * the index, the other computed from the file, and then share answerOf for the query itself.
 */
#include "tools/serve/IndexCatalog.h"

#include <exception>

#include "tools/api/DuplicateGrouping.h"
#include "tools/api/SignatureComputer.h"
#include "tools/import/ImportFormats.h"
#include "tools/parts/ShapeComparison.h"
#include "tools/render/ThumbnailRenderer.h"
#include "tools/varnex/StdinSpool.h"

namespace varnex::cli {
namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

std::unique_ptr<IndexCatalog> IndexCatalog::open(const Settings& settings, std::string& error) {
  std::unique_ptr<IndexCatalog> catalog(new IndexCatalog());
  catalog->settings_ = settings;
  SearchSettings& search = catalog->search_;
  search.k = settings.k;
  search.mirror = settings.mirror;
  search.shapeOnly = settings.duplicates.shapeOnly;
  search.threads = settings.threads;
  catalog->neighbourSearch_ = search;
  // A stored part can be a hit of its own query. With k = 10 this asks for 11, so that 10 are left
  // once neighbours has dropped it.
  catalog->neighbourSearch_.k = settings.k + 1;
  catalog->index_ = PartSearch::openIndex(settings.database, error);
  if (!catalog->index_) return nullptr;
  std::vector<DuplicateSection> found;
  std::vector<std::string> warnings;
  const bool grouped = DuplicateGrouping::find(settings.database, settings.duplicates,
                                               settings.threads, found, warnings, error);
  // Logged before grouped is tested, so that warnings gathered ahead of a failure are not lost
  // with it.
  for (const std::string& w : warnings) {
    catalog->log(IndexStore::shown(settings.database), "warning: " + w);
  }
  if (!grouped) return nullptr;
  for (const DuplicateSection& s : found) {
    CatalogSection section{s.title, {}};
    for (const DuplicateGroup& g : s.groups) {
      CatalogGroup group{g.number, {}};
      for (const DuplicateMember& m : g.members) {
        group.members.push_back(CatalogPart{m.id, m.paths, m.distance,
                                            ShapeComparison::score(m.distance), m.sizeRatio,
                                            m.relation});
      }
      section.groups.push_back(std::move(group));
    }
    catalog->sections_.push_back(std::move(section));
  }
  return catalog;
}

void IndexCatalog::log(const std::string& subject, const std::string& message) const {
  // The callback may be unset, and calling an empty std::function throws.
  if (settings_.log) settings_.log(subject, message);
}

CatalogSummary IndexCatalog::summary() {
  std::string error;
  const DuplicateSettings& d = settings_.duplicates;
  return CatalogSummary{IndexStore::shown(settings_.database), index_->count(error),
                        "groups within distance " + number(d.maxDistance) +
                            ", same geometry within " + number(d.sameGeometry) +
                            (d.shapeOnly ? ", shape only (no size term)" : ", with the size term") +
                            "; " + std::to_string(settings_.k) + " nearest parts" +
                            (settings_.mirror ? ", mirror images matched" : "")};
}

bool IndexCatalog::sections(std::vector<CatalogSection>& out, std::string&) {
  out = sections_;
  return true;
}

// Runs one query and maps its two kinds of failure. A fatal one is logged against the index and
// gives Failed whatever the caller passed; an error in the answer is logged against part.file and
// gives onError, since only the caller knows whether the query was an upload or a stored part.
CatalogAnswer IndexCatalog::answerOf(const PartSignature& part, const SearchSettings& search,
                                     CatalogAnswer::Status onError) {
  CatalogAnswer out;
  bool fatal = false;
  std::vector<std::string> warnings;
  std::string fatalError;
  const SearchAnswer answer =
      PartSearch::answer(*index_, engine_, part, search, warnings, fatal, fatalError);
  for (const std::string& w : warnings) log(IndexStore::shown(settings_.database), "warning: " + w);
  if (fatal) {
    log(IndexStore::shown(settings_.database), fatalError);
    out.status = CatalogAnswer::Status::Failed;
    out.error = fatalError;
    return out;
  }
  if (!answer.error.empty()) {
    log(part.file, answer.error);
    out.status = onError;
    out.error = answer.error;
    return out;
  }
  for (std::size_t i = 0; i < answer.hits.size(); ++i) {
    // paths and shapes are read with the hit's index, so the three lists must stay in step: do not
    // sort or filter hits alone.
    const SearchHit& hit = answer.hits[i];
    out.hits.push_back(CatalogPart{hit.id, answer.paths[i], static_cast<double>(hit.distance),
                                   ShapeComparison::score(hit.distance),
                                   static_cast<double>(hit.sizeRatio),
                                   answer.shapes[i].mirrored ? "mirror" : "direct"});
  }
  return out;
}

CatalogAnswer IndexCatalog::neighbours(std::int64_t id) {
  CatalogAnswer out;
  std::string error;
  std::vector<std::string> paths;
  PartSignature part;
  // entriesOf runs only when the id has paths. An unknown id thus falls through to NoSuchPart
  // below instead of being reported as a failed read.
  if (!index_->pathsOf(id, paths, error) ||
      (!paths.empty() && !index_->entriesOf(id, part, error))) {
    out.status = CatalogAnswer::Status::Failed;
    out.error = error;
    return out;
  }
  if (paths.empty()) {
    out.status = CatalogAnswer::Status::NoSuchPart;
    out.error = "no part " + std::to_string(id) + " in the index";
    return out;
  }
  part.file = paths.front();
  out = answerOf(part, neighbourSearch_, CatalogAnswer::Status::Failed);
  std::erase_if(out.hits, [id](const CatalogPart& p) { return p.id == id; });
  // If the part was not among its own k + 1 hits, nothing was erased and one hit too many is left;
  // the farthest goes.
  if (out.hits.size() > settings_.k) out.hits.resize(settings_.k);
  return out;
}

CatalogAnswer IndexCatalog::search(const std::string& path) {
  std::vector<unsigned char> png;
  // The picture is drawn from the import the signature uses: one import per upload.
  PartSignature part = SignatureComputer::compute(
      path, settings_.import, settings_.units.scaleFor(path), [&](const TAV3DRep& rep) {
        // A picture that cannot be drawn must not cost the user the search, so the exception stops
        // here.
        try {
          png = renderThumbnailPng(rep, ThumbnailOptions{});
        } catch (const std::exception&) {
          png.clear();  // shown as the placeholder
        }
      });
  for (const std::string& w : part.warnings) log(path, "warning: " + w);
  if (!part.ok()) {
    log(path, part.error);
    CatalogAnswer out;
    out.status = CatalogAnswer::Status::Unreadable;
    out.error = part.error;
    return out;
  }
  CatalogAnswer out = answerOf(part, search_, CatalogAnswer::Status::Unreadable);
  out.queryPicture = std::move(png);
  return out;
}

bool IndexCatalog::picture(std::int64_t id, std::vector<unsigned char>& png, std::string& error) {
  return index_->thumbnailOf(id, png, error);
}

std::string IndexCatalog::extensionFor(const std::string& name, std::string_view bytes) {
  // The name decides first; the bytes are looked at only when its extension is not a supported
  // one.
  if (ImportFormats::isSupportedExtension(name)) return ImportFormats::lowerExtension(name);
  return StdinSpool::extensionOf(bytes, bytes.size());
}

}  // namespace varnex::cli
