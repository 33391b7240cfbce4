#include "tools/parts/detail/AnnCandidates.h"

#include <algorithm>
#include <cmath>

#include "tools/parts/SizeDistance.h"
#include "tools/parts/detail/AnnEmbedding.h"
#include "tools/parts/detail/OmpThreads.h"

namespace varnex::cli::detail {

std::vector<SearchHit> AnnCandidates::rank(const SearchEngine& engine, const SearchQuery& query,
                                           std::size_t breadth, std::size_t width,
                                           const Search& search) {
  const std::size_t dim = engine.dimension();
  if (query.signature.size() != dim || (!query.mirror.empty() && query.mirror.size() != dim) ||
      width < dim + SizeDistance::kValues) {
    return {};
  }
  const std::size_t wanted = std::min(std::max(breadth, 4 * query.k), engine.size());
  if (wanted == 0) return {};
  double logs[SizeDistance::kValues];
  for (std::size_t i = 0; i < SizeDistance::kValues; ++i) {
    logs[i] = i < query.preconditions.size() ? SizeDistance::logSize(query.preconditions[i]) : NAN;
  }
  std::vector<std::size_t> rows;
  std::vector<float> point(width, 0.0f);
  std::vector<std::int64_t> labels(wanted);
  OmpThreads one(1);
  for (int side = 0; side < (query.mirror.empty() ? 1 : 2); ++side) {
    AnnEmbedding::embed(side == 0 ? query.signature.data() : query.mirror.data(), logs, dim,
                        point.data());
    if (query.shapeOnly) {
      std::fill(point.begin() + static_cast<std::ptrdiff_t>(dim), point.end(), 0.0f);
    }
    search(point.data(), wanted, labels.data());
    for (std::int64_t label : labels) {
      if (label >= 0 && static_cast<std::size_t>(label) < engine.size()) {
        rows.push_back(static_cast<std::size_t>(label));
      }
    }
  }
  std::vector<SearchHit> hits = engine.searchAmong(query, std::move(rows));
  if (hits.size() > query.k) hits.resize(query.k);
  return hits;
}

}  // namespace varnex::cli::detail
