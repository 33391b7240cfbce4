#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/parts/IndexStore.h"
#include "tools/parts/PartSignature.h"
#include "tools/parts/SearchEngine.h"
#include "tools/parts/SpecificationId.h"

namespace varnex::cli {

// A hit as compare sees it: the direct and mirror shape distances from the stored entries, and
// whether compare's rule calls it the query's mirror image.
struct HitShape {
  std::optional<double> direct;
  std::optional<double> mirror;
  bool mirrored = false;
};

// The hits of one query part.
struct SearchAnswer {
  std::string file;
  std::vector<SearchHit> hits;
  std::vector<std::vector<std::string>> paths;  // every path of each hit, in byte order
  std::vector<HitShape> shapes;
  std::vector<std::optional<StoredSolid>> solids;  // the solid a hit is, none for a whole file
  std::string error;
};

// What a search compares the query with: the whole files, the stored solids, or both.
enum class SearchAmong { Files, Solids, All };

// What a search looks for.
struct SearchSettings {
  std::size_t k = 10;
  bool mirror = false;
  bool shapeOnly = false;
  std::optional<double> maxSizeRatio;
  std::optional<double> maxDistance;
  std::optional<double> minScore;
  unsigned threads = 0;  // 0: all cores
  SearchAmong among = SearchAmong::Files;
  // Candidates from the approximate index beside the index (made by index --ann), ranked
  // exactly; an index changed since it was made is searched exactly, with a warning.
  bool ann = false;
};

// The nearest indexed parts of query parts: the index's vectors loaded once, each query's hits
// with both shape distances and the mirror rule as compare has them.
class PartSearch {
 public:
  // The index at database opened read-only and checked to hold only parts described as queries
  // are now (that specification in current when given); null, with the reason in error,
  // otherwise.
  // The index's vector file is read when current (details, when given, gets what happened to it).
  static std::unique_ptr<IndexStore> openIndex(const std::string& database, std::string& error,
                                               SpecificationId* current = nullptr,
                                               std::vector<std::string>* details = nullptr);
  // The hits of the described part (its file as the answer's) in index with settings, the
  // vectors loaded into engine on first need (rows the index holds badly added to warnings);
  // fatal set, with the reason in fatalError, when the index's vectors cannot be read. The
  // query's own failures are in the answer's error. The vectors come from the index's vector
  // file when current (details, when given, gets where they came from). The solids' vectors,
  // when settings ask for them, are loaded into solidEngine (a fresh one per call when null);
  // files and solids are ranked together: by distance, a file before a solid, then by id.
  static SearchAnswer answer(IndexStore& index, std::optional<SearchEngine>& engine,
                             const PartSignature& part, const SearchSettings& settings,
                             std::vector<std::string>& warnings, bool& fatal,
                             std::string& fatalError,
                             std::optional<SearchEngine>* solidEngine = nullptr,
                             std::vector<std::string>* details = nullptr);
};

}  // namespace varnex::cli
