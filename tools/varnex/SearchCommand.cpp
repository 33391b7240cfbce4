#include "tools/varnex/SearchCommand.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "signature/PLMSimilarKeys.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/ShapeComparison.h"
#include "tools/parts/SignatureIndex.h"
#include "tools/parts/SizeDistance.h"
#include "tools/parts/ValueParser.h"
#include "tools/parts/WorkerPool.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/FiniteRange.h"
#include "tools/api/SignatureComputer.h"
#include "tools/api/SpecificationProbe.h"
#include "tools/varnex/StdinSpool.h"
#include "tools/varnex/TerminalText.h"

namespace varnex::cli {
namespace {

// Positions, in "shconcat_precond", of the part's extents along its three principal axes: the
// values the size filter compares.
constexpr std::size_t kExtentIndices[] = {0, 1, 2};

using Answer = SearchAnswer;

std::string distanceText(std::optional<double> d) {
  char text[32];
  if (!d) return "       -";
  std::snprintf(text, sizeof text, "%.6f", *d);
  return text;
}

nlohmann::ordered_json jsonNumber(std::optional<double> d) {
  return d ? nlohmann::ordered_json(*d) : nlohmann::ordered_json(nullptr);
}

std::string tableOf(const Answer& a) {
  std::string out = TerminalText::escape(a.file) + "\n";
  std::size_t rankWidth = std::to_string(a.hits.size()).size();
  for (std::size_t i = 0; i < a.hits.size(); ++i) {
    char line[192];
    std::snprintf(
        line, sizeof line, "  %*zu  %.6f  %5.1f  %s  %s  %.3f  %-6s  ", static_cast<int>(rankWidth),
        i + 1, static_cast<double>(a.hits[i].distance), ShapeComparison::score(a.hits[i].distance),
        distanceText(a.shapes[i].direct).c_str(), distanceText(a.shapes[i].mirror).c_str(),
        static_cast<double>(a.hits[i].sizeRatio), a.shapes[i].mirrored ? "mirror" : "direct");
    // The other paths of the same bytes on the lines below, under the first.
    const std::string indent(std::string(line).size(), ' ');
    for (std::size_t p = 0; p < a.paths[i].size(); ++p) {
      out += (p == 0 ? std::string(line) : indent) + TerminalText::escape(a.paths[i][p]) + "\n";
    }
  }
  return out;
}

std::string jsonOf(const Answer& a) {
  nlohmann::ordered_json j;
  j["query"] = a.file;
  nlohmann::ordered_json hits = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < a.hits.size(); ++i) {
    nlohmann::ordered_json h;
    h["rank"] = i + 1;
    h["path"] = a.paths[i].front();
    h["paths"] = a.paths[i];
    h["distance"] = static_cast<double>(a.hits[i].distance);
    h["score"] = ShapeComparison::score(a.hits[i].distance);
    h["shape"] = static_cast<double>(a.hits[i].shape);
    h["direct"] = jsonNumber(a.shapes[i].direct);
    h["mirror"] = jsonNumber(a.shapes[i].mirror);
    h["size_ratio"] = static_cast<double>(a.hits[i].sizeRatio);
    h["match"] = a.shapes[i].mirrored ? "mirror" : "direct";
    h["id"] = a.hits[i].id;
    hits.push_back(std::move(h));
  }
  j["hits"] = std::move(hits);
  if (!a.error.empty()) j["error"] = a.error;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string SearchCommand::summary() const {
  char description[256];
  std::snprintf(description, sizeof description,
                "Find the indexed parts nearest to each query part (exact): distance = L1 over "
                "shconcat_signature + %g x mean |ln(size ratio)| over the extents, area and "
                "volume",
                SizeDistance::kWeight);
  return description;
}

void SearchCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("database", database_, "Index made by varnex index")->required();
  command->add_option("files", files_, "Query part files (- reads one from standard input)")
      ->required();
  command->add_option("-k", k_, "Number of hits per query")
      ->check(FiniteRange(1, 1000000))
      ->capture_default_str();
  command->add_flag("--mirror", mirror_,
                    "Also match the query's mirror signature (shconcat_signature_mirror); each "
                    "hit says which one matched");
  command
      ->add_option("--max-size-ratio", maxSizeRatio_,
                   "Only parts whose extents along the principal axes are each within this "
                   "factor of the query's (e.g. 1.5)")
      ->check(FiniteRange(1.0, 1e300));
  command
      ->add_option("--max-distance", maxDistance_,
                   "Only hits at this distance or nearer (the distance column)")
      ->check(FiniteRange(0, 1e300));
  command->add_option("--min-score", minScore_, "Only hits with at least this score (0 to 100)")
      ->check(FiniteRange(0, 100));
  command->add_flag("--shape-only", shapeOnly_,
                    "Rank by the L1 shape distance alone, without the size term");
  command->add_flag("--json", json_, "One JSON object per query and line");
  command->add_option("-j,--jobs", threads_, "Search threads (default: all cores)")
      ->check(FiniteRange(1, 4096));
  common_.addTo(*command);
  common_.addUnitsTo(*command);
  char footer[1024];
  std::snprintf(footer, sizeof footer,
                "Columns: rank, distance, score (100 x max(0, 1 - distance / %g)), direct shape "
                "(L1) distance, mirror distance (the query's shconcat_signature_mirror against "
                "the part's shconcat_signature), size ratio (geometric mean over the %zu size "
                "values, 1 = same size), match, path. match is \"mirror\" with --mirror when "
                "compare would call the part the query's mirror image (the query chiral beyond "
                "%g, the mirror distance below %g x the direct one). Size values that are not "
                "finite, or above 0 on one side only, count as a ratio of %g.",
                ShapeComparison::kScoreScale, SizeDistance::kValues, ShapeComparison::kChiralNoise,
                ShapeComparison::kMirrorRatio, SizeDistance::kMaxRatio);
  command->footer(footer);
}

std::unique_ptr<SignatureIndex> SearchCommand::openIndex() const {
  std::string error;
  if (!std::filesystem::exists(database_)) {
    Diagnostics::error(database_, "no such index");
    return nullptr;
  }
  std::unique_ptr<SignatureIndex> index = SignatureIndex::open(database_, false, error);
  if (!index) {
    Diagnostics::error(database_, error);
    return nullptr;
  }
  // Signatures of two specifications are not comparable: the index must hold only parts
  // described the way the queries will be.
  const std::optional<SpecificationId> current = SpecificationProbe::current(error);
  if (!current) {
    Diagnostics::error(database_,
                       "cannot tell the specification parts are described with: " + error);
    return nullptr;
  }
  Diagnostics::detail("specification: " + current->text());
  std::vector<SpecificationCount> described;
  if (!index->specifications(described, error)) {
    Diagnostics::error(database_, error);
    return nullptr;
  }
  std::string others;
  for (const SpecificationCount& c : described) {
    if (c.specification == *current) continue;
    others +=
        (others.empty() ? "" : "; ") + std::to_string(c.parts) + " with " + c.specification.text();
  }
  if (!others.empty()) {
    Diagnostics::error(database_, "parts described with another specification (" + others +
                                      ") are not compared with queries described with " +
                                      current->text() + ": run \"varnex index " + database_ +
                                      " PATH...\" to describe them again");
    return nullptr;
  }
  return index;
}

SearchAnswer SearchCommand::answer(SignatureIndex& index, std::optional<SearchEngine>& engine,
                                   const std::string& file, StdinSpool& spool, bool& fatal) const {
  std::string source;
  PartSignature part;
  if (spool.resolve(file, source, part.error)) {
    part = SignatureComputer::compute(source, common_.import, common_.units().scaleFor(source));
  } else {
    part.result = -1;
  }
  part.file = file;
  Diagnostics::report(part);
  return answerFor(index, engine, part, fatal);
}

SearchAnswer SearchCommand::answerFor(SignatureIndex& index, std::optional<SearchEngine>& engine,
                                      const PartSignature& part, bool& fatal) const {
  fatal = false;
  std::string error;
  const std::string& file = part.file;
  Answer answer{file, {}, {}, {}, {}};
  std::vector<float> signature;
  std::vector<float> mirror;
  std::vector<float> precondition;
  if (part.ok()) {
    const std::string* text = part.find(PLMSimilarKeys::kSignature);
    const std::string* mirrorText = part.find(PLMSimilarKeys::kSignatureMirror);
    if (!text || !ValueParser::parse(*text, signature, error) || signature.empty()) {
      answer.error = "no usable shconcat_signature in the query's signature";
    } else if (mirror_ && (!mirrorText || !ValueParser::parse(*mirrorText, mirror, error) ||
                           mirror.size() != signature.size())) {
      answer.error = "no usable shconcat_signature_mirror in the query's signature";
    } else {
      const std::string* pre = part.find(PLMSimilarKeys::kPrecondition);
      if (!pre || !ValueParser::parse(*pre, precondition, error)) precondition.clear();
      if (maxSizeRatio_ && precondition.size() < std::size(kExtentIndices)) {
        answer.error = "no extents in the query's shconcat_precond for --max-size-ratio";
      } else if (!shapeOnly_ && precondition.size() < SizeDistance::kValues) {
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
        Diagnostics::error(database_, error);
        fatal = true;
        return answer;
      }
      for (const IndexVectors::Problem& p : vectors.problems) {
        Diagnostics::warning(
            database_, index.describe(p) +
                           (p.refused ? "; not searched" : "; searched without its size values"));
      }
      if (std::size_t more = vectors.skipped + vectors.withoutSizes - vectors.problems.size()) {
        Diagnostics::warning(database_, std::to_string(more) + " more parts like these");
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
    query.k = k_;
    query.preconditions = precondition;
    query.shapeOnly = shapeOnly_;
    std::vector<float> sizes;
    if (maxSizeRatio_) {
      for (std::size_t at : kExtentIndices) sizes.push_back(precondition[at]);
      query.maxSizeRatio = maxSizeRatio_;
      query.sizes = sizes;
      query.sizeIndices = kExtentIndices;
    }
    query.threads = threads_ ? threads_ : WorkerPool::hardwareThreads();
    // Hits come nearest first, so the thresholds cut a tail.
    std::vector<SearchHit> hits = engine->search(query);
    for (const SearchHit& hit : hits) {
      const double d = static_cast<double>(hit.distance);
      if ((maxDistance_ && d > *maxDistance_) ||
          (minScore_ && ShapeComparison::score(d) < *minScore_)) {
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
          shape.mirrored = mirror_ && ShapeComparison::mirrored(*c.overall, c.mirror, c.chirality);
        }
      }
      answer.shapes.push_back(shape);
    }
  }
  if (!answer.error.empty() && part.ok()) Diagnostics::error(file, answer.error);
  return answer;
}

void SearchCommand::useFor(const std::string& database, const CommonOptions& common, std::size_t k,
                           bool mirror, bool shapeOnly, unsigned threads) {
  database_ = database;
  common_ = common;
  k_ = k;
  mirror_ = mirror;
  shapeOnly_ = shapeOnly;
  threads_ = threads;
}

int SearchCommand::run(FILE* out) {
  std::unique_ptr<SignatureIndex> index = openIndex();
  if (!index) return 1;
  std::optional<SearchEngine> engine;
  bool failed = false;
  StdinSpool stdinPart;
  for (const std::string& file : files_) {
    bool fatal = false;
    const Answer answer = this->answer(*index, engine, file, stdinPart, fatal);
    if (fatal) return 1;
    if (!answer.error.empty()) failed = true;
    if (json_) {
      std::fputs(jsonOf(answer).c_str(), out);
    } else if (answer.error.empty()) {
      std::fputs(tableOf(answer).c_str(), out);
    }
    std::fflush(out);
  }
  return failed ? 1 : 0;
}

}  // namespace varnex::cli
