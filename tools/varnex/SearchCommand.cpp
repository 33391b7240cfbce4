/*
 * Answers nearest-part queries against an index and prints each answer as a table or as a line of
 * JSON. Options land in settings_ and common_, either through configure and the parser or through
 * useFor, and must be there before openIndex, answer or run is called. A query file becomes a
 * PartSignature, which answerFor hands to PartSearch together with two engines kept from one query
 * to the next. Messages go through Diagnostics, so that out carries only answers. A query that
 * fails leaves the others running, while a fatal error ends the run.
 */
#include "tools/varnex/SearchCommand.h"

#include "tools/api/PartSearch.h"

#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "signature/PLMSimilarKeys.h"
#include "tools/api/SignatureComputer.h"
#include "tools/api/SpecificationProbe.h"
#include "tools/parts/AnnIndex.h"
#include "tools/parts/IndexStore.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/ShapeComparison.h"
#include "tools/parts/SizeDistance.h"
#include "tools/parts/ValueParser.h"
#include "tools/parts/WorkerPool.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/FiniteRange.h"
#include "tools/varnex/StdinSpool.h"
#include "tools/varnex/TerminalText.h"

namespace varnex::cli {
namespace {

using Answer = SearchAnswer;

// The dash is padded to 8 characters, the width of a value such as 0.250000, so that the columns
// stay aligned when a hit has no such distance.
std::string distanceText(std::optional<double> d) {
  char text[32];
  if (!d) return "       -";
  std::snprintf(text, sizeof text, "%.6f", *d);
  return text;
}

// An absent distance becomes null rather than a left-out key, so a reader finds the same distance
// keys in each hit.
nlohmann::ordered_json jsonNumber(std::optional<double> d) {
  return d ? nlohmann::ordered_json(*d) : nlohmann::ordered_json(nullptr);
}

// "[solid 2 "Bracket", 3 instances]": which solid of its file a hit is.
std::string solidText(const StoredSolid& s) {
  // One placement reads "1 instance", any other count, 0 included, takes the plural.
  const std::size_t n = s.placements.size();
  return "[solid " + std::to_string(s.position) + " \"" + TerminalText::escape(s.name) + "\", " +
         std::to_string(n) + (n == 1 ? " instance]" : " instances]");
}

// hits, shapes, solids and paths are parallel: entry i of each describes the same hit, so all must
// be as long as hits.
std::string tableOf(const Answer& a) {
  std::string out = TerminalText::escape(a.file) + "\n";
  // The width of the largest rank: with 12 hits it is 2, and rank 1 is padded to line up with rank
  // 12.
  std::size_t rankWidth = std::to_string(a.hits.size()).size();
  for (std::size_t i = 0; i < a.hits.size(); ++i) {
    char line[192];
    // The * in the format takes its width from an int argument, hence the cast of rankWidth. Both
    // match words have six letters, so the paths after them start in one column.
    std::snprintf(
        line, sizeof line, "  %*zu  %.6f  %5.1f  %s  %s  %.3f  %-6s  ", static_cast<int>(rankWidth),
        i + 1, static_cast<double>(a.hits[i].distance), ShapeComparison::score(a.hits[i].distance),
        distanceText(a.shapes[i].direct).c_str(), distanceText(a.shapes[i].mirror).c_str(),
        static_cast<double>(a.hits[i].sizeRatio), a.shapes[i].mirrored ? "mirror" : "direct");
    // The other paths of the same bytes on the lines below, under the first.
    const std::string indent(std::string(line).size(), ' ');
    // Empty for a hit that is a whole file; otherwise it follows the first path only, since the
    // further paths hold the same bytes.
    const std::string solid = a.solids[i] ? "  " + solidText(*a.solids[i]) : std::string();
    for (std::size_t p = 0; p < a.paths[i].size(); ++p) {
      out += (p == 0 ? std::string(line) : indent) + TerminalText::escape(a.paths[i][p]) +
             (p == 0 ? solid : std::string()) + "\n";
    }
  }
  return out;
}

// ordered_json writes the keys in the order they are set here, so moving an assignment changes the
// output.
std::string jsonOf(const Answer& a) {
  nlohmann::ordered_json j;
  j["query"] = a.file;
  nlohmann::ordered_json hits = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < a.hits.size(); ++i) {
    nlohmann::ordered_json h;
    h["rank"] = i + 1;
    // Needs at least one path per hit, as front() of an empty vector is undefined. The same path
    // comes again as the first of "paths".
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
    // Whole-file hits have no "solid" key at all, which is how a reader tells them from solids.
    if (a.solids[i]) {
      const StoredSolid& s = *a.solids[i];
      nlohmann::ordered_json solid;
      solid["position"] = s.position;
      solid["name"] = s.name;
      solid["instances"] = s.placements.size();
      solid["placements"] = s.placements;
      h["solid"] = std::move(solid);
    }
    hits.push_back(std::move(h));
  }
  j["hits"] = std::move(hits);
  // Set only on failure; "hits" is present even then, as an array that may be empty.
  if (!a.error.empty()) j["error"] = a.error;
  // An indent of -1 keeps the object on one line, as one object per line is promised. File and
  // solid names may hold bytes that are not UTF-8: the replace handler substitutes them, where the
  // default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

// The weight is formatted in from SizeDistance, so the help follows the constant when it changes.
std::string SearchCommand::summary() const {
  char description[256];
  std::snprintf(description, sizeof description,
                "Find the indexed parts nearest to each query part (exact): distance = L1 over "
                "shconcat_signature + %g x mean |ln(size ratio)| over the extents, area and "
                "volume",
                SizeDistance::kWeight);
  return description;
}

// Binds each option to a field of this object, which the parser fills later; the command object
// must therefore outlive the parsing.
void SearchCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("database", database_, "Index made by varnex index")->required();
  command->add_option("files", files_, "Query part files (- reads one from standard input)")
      ->required();
  // capture_default_str reads settings_.k at this moment for the help text, so the default has to
  // be in place before configure runs.
  command->add_option("-k", settings_.k, "Number of hits per query")
      ->check(FiniteRange(1, 1000000))
      ->capture_default_str();
  command->add_flag("--mirror", settings_.mirror,
                    "Also match the query's mirror signature (shconcat_signature_mirror); each "
                    "hit says which one matched");
  // A factor of 1 already asks for equal extents, so nothing below it is accepted.
  command
      ->add_option("--max-size-ratio", settings_.maxSizeRatio,
                   "Only parts whose extents along the principal axes are each within this "
                   "factor of the query's (e.g. 1.5)")
      ->check(FiniteRange(1.0, 1e300));
  command
      ->add_option("--max-distance", settings_.maxDistance,
                   "Only hits at this distance or nearer (the distance column)")
      ->check(FiniteRange(0, 1e300));
  command
      ->add_option("--min-score", settings_.minScore,
                   "Only hits with at least this score (0 to 100)")
      ->check(FiniteRange(0, 100));
  command->add_flag("--shape-only", settings_.shapeOnly,
                    "Rank by the L1 shape distance alone, without the size term");
  // The transformer turns the word into its enum value before it is stored, in upper or lower
  // case, and rejects words that are not in the map.
  command
      ->add_option("--among", settings_.among,
                   "What is searched: files (the whole files, the default), solids (the solids "
                   "of the files indexed with --per-solid, each under its own pose) or all (both, "
                   "ranked together)")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, SearchAmong>{{"files", SearchAmong::Files},
                                             {"solids", SearchAmong::Solids},
                                             {"all", SearchAmong::All}},
          CLI::ignore_case));
  // The flag is registered in either build, so a command line using it still parses without FAISS;
  // only the help text differs.
  command->add_flag("--ann", settings_.ann,
                    AnnIndex::built()
                        ? "Approximate search: the candidates of the index made by varnex index "
                          "--ann, ranked by the exact distance (an index changed since is "
                          "searched exactly, with a warning)"
                        : "Approximate search (not built: this varnex has no FAISS)");
  command->add_flag("--json", json_,
                    "One JSON object per query and line; a solid's hit has \"solid\": its "
                    "\"position\" in its file, \"name\", \"instances\" and \"placements\"");
  command->add_option("-j,--jobs", settings_.threads, "Search threads (default: all cores)")
      ->check(FiniteRange(1, 4096));
  common_.addTo(*command);
  common_.addUnitsTo(*command);
  char footer[1024];
  // The numbers come from the constants the ranking uses. snprintf cuts a text longer than the
  // buffer without an error, so a longer footer needs a larger buffer.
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

// Returns null only after reporting the reason, so a caller just has to stop.
std::unique_ptr<IndexStore> SearchCommand::openIndex() const {
  std::string error;
  SpecificationId current;
  std::vector<std::string> details;
  std::unique_ptr<IndexStore> index = PartSearch::openIndex(database_, error, &current, &details);
  // Shown before the test for failure, so the details of an index that would not open are seen
  // too.
  for (const std::string& d : details) Diagnostics::detail(IndexStore::shown(database_) + ": " + d);
  if (!index) {
    Diagnostics::error(IndexStore::shown(database_), error);
    return nullptr;
  }
  Diagnostics::detail("specification: " + current.text());
  return index;
}

// A file that cannot be resolved still passes through answerFor, as a part carrying its error, so
// it gets an answer like any other query.
SearchAnswer SearchCommand::answer(IndexStore& index, std::optional<SearchEngine>& engine,
                                   const std::string& file, StdinSpool& spool, bool& fatal) const {
  std::string source;
  PartSignature part;
  // source is the path actually read, which may differ from the name given; the unit scale is
  // chosen by it as well.
  if (spool.resolve(file, source, part.error)) {
    part = SignatureComputer::compute(source, common_.import, common_.units().scaleFor(source));
  } else {
    part.result = -1;
  }
  // Set after compute, whose result replaces the whole part, so that messages name the file as the
  // user gave it.
  part.file = file;
  Diagnostics::report(part);
  return answerFor(index, engine, part, fatal);
}

// Sorts failures into three kinds: a fatal one is reported against the index, a failed search of a
// good part against its file, and a part that could not be described is not reported again here.
SearchAnswer SearchCommand::answerFor(IndexStore& index, std::optional<SearchEngine>& engine,
                                      const PartSignature& part, bool& fatal) const {
  std::vector<std::string> warnings;
  std::vector<std::string> details;
  std::string fatalError;
  // solidEngine_ is filled through this pointer although the method is const, so two threads must
  // not call it on the same command.
  const SearchAnswer answer = PartSearch::answer(index, engine, part, settings_, warnings, fatal,
                                                 fatalError, &solidEngine_, &details);
  for (const std::string& d : details) Diagnostics::detail(IndexStore::shown(database_) + ": " + d);
  for (const std::string& w : warnings) Diagnostics::warning(IndexStore::shown(database_), w);
  if (fatal) {
    Diagnostics::error(IndexStore::shown(database_), fatalError);
  } else if (!answer.error.empty() && part.ok()) {
    Diagnostics::error(part.file, answer.error);
  }
  return answer;
}

void SearchCommand::useFor(const std::string& database, const CommonOptions& common, std::size_t k,
                           bool mirror, bool shapeOnly, unsigned threads) {
  database_ = database;
  common_ = common;
  // Starts from fresh settings, so that thresholds or flags of an earlier use do not carry over;
  // the assignments below must come after it.
  settings_ = SearchSettings{};
  settings_.k = k;
  settings_.mirror = mirror;
  settings_.shapeOnly = shapeOnly;
  settings_.threads = threads;
}

int SearchCommand::run(FILE* out) {
  // The first query file is described beside the opening of the index, whose check of the
  // specification costs about as much as a small part's signature; nothing of it is shown
  // before the index has opened. Standard input is read in file order, so it waits.
  std::future<PartSignature> first;
  if (!files_.empty() && files_.front() != StdinSpool::kName) {
    // The thread reads files_ and common_, which must not change until it ends. With launch::async
    // the future's destructor waits for it, so the early return below on a failed open also waits
    // for the signature to finish.
    first = std::async(std::launch::async, [this] {
      const std::string& file = files_.front();
      PartSignature part =
          SignatureComputer::compute(file, common_.import, common_.units().scaleFor(file));
      part.file = file;
      return part;
    });
  }
  std::unique_ptr<IndexStore> index = openIndex();
  if (!index) return 1;
  // Outside the loop, so that what the first query loads into it serves the later ones.
  std::optional<SearchEngine> engine;
  bool failed = false;
  StdinSpool stdinPart;
  for (const std::string& file : files_) {
    bool fatal = false;
    Answer answer;
    // True for the first file at most: get() empties the future, and later files take the other
    // branch.
    if (first.valid()) {
      const PartSignature part = first.get();
      Diagnostics::report(part);
      answer = answerFor(*index, engine, part, fatal);
    } else {
      // The local variable answer hides the method of that name, hence this->.
      answer = this->answer(*index, engine, file, stdinPart, fatal);
    }
    // Ends the run without printing this query or trying the remaining ones.
    if (fatal) return 1;
    if (!answer.error.empty()) failed = true;
    // JSON keeps one line per query, failed ones included. The table leaves a failed query out,
    // since its reason has already gone to Diagnostics.
    if (json_) {
      std::fputs(jsonOf(answer).c_str(), out);
    } else if (answer.error.empty()) {
      std::fputs(tableOf(answer).c_str(), out);
    }
    // Flushed per query, so that a program reading through a pipe gets each answer as soon as it
    // is found.
    std::fflush(out);
  }
  return failed ? 1 : 0;
}

}  // namespace varnex::cli
