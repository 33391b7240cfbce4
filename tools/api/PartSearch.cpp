#include "tools/api/PartSearch.h"

#include <filesystem>

#include "signature/PLMSimilarKeys.h"
#include "tools/api/SpecificationProbe.h"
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

std::unique_ptr<SignatureIndex> PartSearch::openIndex(const std::string& database,
                                                      std::string& error,
                                                      SpecificationId* specification) {
  if (!std::filesystem::exists(database)) {
    error = "no such index";
    return nullptr;
  }
  std::unique_ptr<SignatureIndex> index = SignatureIndex::open(database, false, error);
  if (!index) return nullptr;
  // Signatures of two specifications are not comparable: the index must hold only parts
  // described the way the queries will be.
  const std::optional<SpecificationId> current = SpecificationProbe::current(error);
  if (!current) {
    error = "cannot tell the specification parts are described with: " + error;
    return nullptr;
  }
  if (specification) *specification = *current;
  std::vector<SpecificationCount> described;
  if (!index->specifications(described, error)) return nullptr;
  std::string others;
  for (const SpecificationCount& c : described) {
    if (c.specification == *current) continue;
    others +=
        (others.empty() ? "" : "; ") + std::to_string(c.parts) + " with " + c.specification.text();
  }
  if (!others.empty()) {
    error = "parts described with another specification (" + others +
            ") are not compared with queries described with " + current->text() +
            ": run \"varnex index " + database + " PATH...\" to describe them again";
    return nullptr;
  }
  return index;
}

SearchAnswer PartSearch::answer(SignatureIndex& index, std::optional<SearchEngine>& engine,
                                const PartSignature& part, const SearchSettings& settings,
                                std::vector<std::string>& warnings, bool& fatal,
                                std::string& fatalError) {
  fatal = false;
  std::string error;
  SearchAnswer answer{part.file, {}, {}, {}, {}};
  std::vector<float> signature;
  std::vector<float> mirror;
  std::vector<float> precondition;
  if (part.ok()) {
    const std::string* text = part.find(PLMSimilarKeys::kSignature);
    const std::string* mirrorText = part.find(PLMSimilarKeys::kSignatureMirror);
    if (!text || !ValueParser::parse(*text, signature, error) || signature.empty()) {
      answer.error = "no usable shconcat_signature in the query's signature";
    } else if (settings.mirror && (!mirrorText || !ValueParser::parse(*mirrorText, mirror, error) ||
                                   mirror.size() != signature.size())) {
      answer.error = "no usable shconcat_signature_mirror in the query's signature";
    } else {
      const std::string* pre = part.find(PLMSimilarKeys::kPrecondition);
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
  if (answer.error.empty()) {
    if (!engine) {
      // Loaded once, for the first query; the signature length is the same for every part
      // made with the same specification.
      IndexVectors vectors;
      if (!index.loadVectors(signature.size(), vectors, error)) {
        fatalError = error;
        fatal = true;
        return answer;
      }
      for (const IndexVectors::Problem& p : vectors.problems) {
        warnings.push_back(index.describe(p) +
                           (p.refused ? "; not searched" : "; searched without its size values"));
      }
      if (std::size_t more = vectors.skipped + vectors.withoutSizes - vectors.problems.size()) {
        warnings.push_back(std::to_string(more) + " more parts like these");
      }
      engine.emplace(std::move(vectors));
    }
    if (signature.size() != engine->dimension()) {
      answer.error = "signature length " + std::to_string(signature.size()) +
                     " differs from the index's " + std::to_string(engine->dimension());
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
      for (std::size_t at : kExtentIndices) sizes.push_back(precondition[at]);
      query.maxSizeRatio = settings.maxSizeRatio;
      query.sizes = sizes;
      query.sizeIndices = kExtentIndices;
    }
    query.threads = settings.threads ? settings.threads : WorkerPool::hardwareThreads();
    // Hits come nearest first, so the thresholds cut a tail.
    std::vector<SearchHit> hits = engine->search(query);
    for (const SearchHit& hit : hits) {
      const double d = static_cast<double>(hit.distance);
      if ((settings.maxDistance && d > *settings.maxDistance) ||
          (settings.minScore && ShapeComparison::score(d) < *settings.minScore)) {
        break;
      }
      answer.hits.push_back(hit);
    }
    for (const SearchHit& hit : answer.hits) {
      std::vector<std::string> paths;
      if (!index.pathsOf(hit.id, paths, error) || paths.empty()) paths = {"?"};
      answer.paths.push_back(std::move(paths));
      // Both distances and the mirror rule as compare has them, from the stored entries.
      HitShape shape;
      PartSignature stored;
      stored.file = answer.paths.back().front();
      if (index.entriesOf(hit.id, stored, error)) {
        Comparison c = ShapeComparison::compare(part, stored);
        if (c.error.empty()) {
          shape.direct = c.overall;
          shape.mirror = c.mirror;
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
