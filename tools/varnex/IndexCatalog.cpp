/*
 * Answers the search page's requests from one opened index. Opening prepares two searches that
 * differ in their hit count, opens the index and stores the duplicate groups, so later requests
 * for groups need no new grouping. A request for neighbours starts from a stored part's id, one
 * for a search from a file that is imported first; both end in answerOf, which turns the search
 * result into catalog parts or a status with its error. The index and the engine are shared by
 * both kinds of request.
 */
#include "tools/varnex/IndexCatalog.h"

#include <exception>

#include "tools/api/SignatureComputer.h"
#include "tools/import/ImportFormats.h"
#include "tools/parts/ShapeComparison.h"
#include "tools/render/ThumbnailRenderer.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/DuplicatesCommand.h"
#include "tools/varnex/StdinSpool.h"

namespace varnex::cli {
namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

std::unique_ptr<IndexCatalog> IndexCatalog::open(const Settings& settings) {
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<IndexCatalog> catalog(new IndexCatalog());
  catalog->settings_ = settings;
  // Both searches get the shape-only setting of the duplicates, so hits and groups are measured
  // with or without the size term alike.
  catalog->search_.useFor(settings.database, settings.common, settings.k, settings.mirror,
                          settings.duplicates.shapeOnly, settings.threads);
  catalog->neighbourSearch_.useFor(settings.database, settings.common, settings.k + 1,
                                   settings.mirror, settings.duplicates.shapeOnly,
                                   settings.threads);
  // Opened through search_ but used with both searches, which is valid because they were given the
  // same database. It comes before the grouping, so an index that cannot be opened ends the work
  // early.
  catalog->index_ = catalog->search_.openIndex();
  if (!catalog->index_) return nullptr;
  std::vector<DuplicateSection> found;
  if (!DuplicatesCommand::findGroups(settings.database, settings.duplicates, settings.threads,
                                     found)) {
    return nullptr;
  }
  for (const DuplicateSection& s : found) {
    CatalogSection section{s.title, {}};
    for (const DuplicateGroup& g : s.groups) {
      CatalogGroup group{g.number, {}};
      for (const DuplicateMember& m : g.members) {
        // The score is derived from the distance here, by the same function as for search hits, so
        // the two can be compared on the page. A member's own shape distance and extents are not
        // carried over.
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

// With a distance of 0.05, a same geometry limit of 0.001 and k = 10 the text reads "groups within
// distance 0.05, same geometry within 0.001, with the size term; 10 nearest parts".
CatalogSummary IndexCatalog::summary() {
  std::string error;
  const DuplicateSettings& d = settings_.duplicates;
  return CatalogSummary{settings_.database, index_->count(error),
                        "groups within distance " + number(d.maxDistance) +
                            ", same geometry within " + number(d.sameGeometry) +
                            (d.shapeOnly ? ", shape only (no size term)" : ", with the size term") +
                            "; " + std::to_string(settings_.k) + " nearest parts" +
                            (settings_.mirror ? ", mirror images matched" : "")};
}

// Hands out a copy of the groups found when opening; this cannot fail, so the error argument is
// unused.
bool IndexCatalog::sections(std::vector<CatalogSection>& out, std::string&) {
  out = sections_;
  return true;
}

// onError is the status for an error that concerns this part alone: Failed for a stored part,
// Unreadable for a file given to search. Vectors that cannot be read are a fault of the index and
// give Failed in both cases.
CatalogAnswer IndexCatalog::answerOf(const PartSignature& part, const SearchCommand& search,
                                     CatalogAnswer::Status onError) {
  CatalogAnswer out;
  bool fatal = false;
  const SearchAnswer answer = search.answerFor(*index_, engine_, part, fatal);
  if (fatal) {
    out.status = CatalogAnswer::Status::Failed;
    out.error = "the index's vectors cannot be read";
    return out;
  }
  if (!answer.error.empty()) {
    out.status = onError;
    out.error = answer.error;
    return out;
  }
  // hits, paths and shapes are parallel lists: entry i of each describes the same part, so none
  // may be sorted or filtered on its own before this loop.
  for (std::size_t i = 0; i < answer.hits.size(); ++i) {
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
  // The paths are asked for first, and the vectors only when there are some. An unknown id thus
  // reaches the NoSuchPart answer below and is not taken for a read failure.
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
  // With k = 10 up to 11 hits arrive. Usually the part is among them and 10 remain; if equally
  // near parts have pushed it out, all 11 stay and the next line cuts them to 10. After an error
  // the list is empty and both lines do nothing.
  std::erase_if(out.hits, [id](const CatalogPart& p) { return p.id == id; });
  if (out.hits.size() > settings_.k) out.hits.resize(settings_.k);
  return out;
}

CatalogAnswer IndexCatalog::search(const std::string& path) {
  std::vector<unsigned char> png;
  // The picture is drawn from the import the signature uses: one import per upload.
  PartSignature part =
      SignatureComputer::compute(path, settings_.common.import,
                                 settings_.common.units().scaleFor(path), [&](const TAV3DRep& rep) {
                                   // A failed drawing costs only the picture: the exception stops
                                   // here and does not pass through compute, so the search still
                                   // gets its signature.
                                   try {
                                     png = renderThumbnailPng(rep, ThumbnailOptions{});
                                   } catch (const std::exception&) {
                                     png.clear();  // shown as the placeholder
                                   }
                                 });
  // Comes before the check, so that warnings of a part that was read are shown as well.
  Diagnostics::report(part);
  if (!part.ok()) {
    CatalogAnswer out;
    out.status = CatalogAnswer::Status::Unreadable;
    out.error = part.error;
    return out;
  }
  CatalogAnswer out = answerOf(part, search_, CatalogAnswer::Status::Unreadable);
  // Attached whatever the status, so a part that was imported but could not be searched still
  // shows its picture.
  out.queryPicture = std::move(png);
  return out;
}

bool IndexCatalog::picture(std::int64_t id, std::vector<unsigned char>& png, std::string& error) {
  return index_->thumbnailOf(id, png, error);
}

// A supported extension in the name wins, in lower case; the content is looked at only when the
// name does not settle it.
std::string IndexCatalog::extensionFor(const std::string& name, std::string_view bytes) {
  if (ImportFormats::isSupportedExtension(name)) return ImportFormats::lowerExtension(name);
  return StdinSpool::extensionOf(bytes, bytes.size());
}

}  // namespace varnex::cli
