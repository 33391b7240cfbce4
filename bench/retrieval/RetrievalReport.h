#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace varnex::retrieval {

// Renders the results object of a retrieval run.
class RetrievalReport {
 public:
  // Markdown tables of every section present in results (set, retrieval per distance, per-class
  // nearest neighbour, confusions, invariance, cross-format, time).
  static std::string markdown(const nlohmann::json& results);
  // A gnuplot data file: recall, then the interpolated precision of each distance, one line per
  // recall level; a first comment line names the columns.
  static std::string precisionRecall(const nlohmann::json& results);
};

}  // namespace varnex::retrieval
