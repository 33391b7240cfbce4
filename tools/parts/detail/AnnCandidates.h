#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/parts/SearchEngine.h"

namespace varnex::cli::detail {

// What both approximate forms do around their own candidate search: the query embedded as the
// rows are, once for its signature and once for its mirror's, and the candidates ranked by the
// exact distance.
class AnnCandidates {
 public:
  // Fills labels with the wanted nearest rows to point (width values) by the form's own measure;
  // a negative label is no row.
  using Search = std::function<void(const float* point, std::size_t wanted, std::int64_t* labels)>;

  // The query.k nearest rows of engine by the exact search distance among the candidates search
  // gives, breadth per side and at least 4 x query.k; the size values of the embedding are zero
  // when query.shapeOnly. Labels out of engine's rows are no candidates (a file that passed its
  // checks may still lie). Empty for a query of another dimension than engine's. Runs search on
  // one OpenMP thread: a team's start and barrier cost more than one query's work.
  static std::vector<SearchHit> rank(const SearchEngine& engine, const SearchQuery& query,
                                     std::size_t breadth, std::size_t width, const Search& search);
};

}  // namespace varnex::cli::detail
