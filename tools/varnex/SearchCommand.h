#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/api/PartSearch.h"
#include "tools/parts/IndexStore.h"
#include "tools/parts/SearchEngine.h"
#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"
#include "tools/varnex/StdinSpool.h"

namespace varnex::cli {

// `varnex search DB FILE...`: the nearest indexed parts of each query part.
class SearchCommand : public Command {
 public:
  static constexpr const char* kName = "search";

  const char* name() const override { return kName; }
  std::string summary() const override;
  void configure(CLI::App& command) override;
  // Writes the hits of each query to out; 0 when every query was answered, 1 otherwise.
  int run(FILE* out) override;
  const CommonOptions* common() const override { return &common_; }
  // Sets what run and answer use, for another command that asks queries: the index, the import
  // options and units of the query files, hits per query, mirror matching, shape-only ranking
  // and threads (0: all cores); the thresholds stay unset.
  void useFor(const std::string& database, const CommonOptions& common, std::size_t k, bool mirror,
              bool shapeOnly, unsigned threads);
  // PartSearch::openIndex of the database, the reason on standard error when null.
  std::unique_ptr<IndexStore> openIndex() const;
  // PartSearch::answer for the query part file (- : standard input through spool), described
  // with the command's import options; the warnings and failures also on standard error.
  SearchAnswer answer(IndexStore& index, std::optional<SearchEngine>& engine,
                      const std::string& file, StdinSpool& spool, bool& fatal) const;
  // The hits of part, already described (its failure, if any, already reported), as answer
  // gives them for a file.
  SearchAnswer answerFor(IndexStore& index, std::optional<SearchEngine>& engine,
                         const PartSignature& part, bool& fatal) const;

 private:
  CommonOptions common_;
  std::string database_;
  std::vector<std::string> files_;
  SearchSettings settings_;
  bool json_ = false;
  // The solids' vectors, loaded on the first query that searches them.
  mutable std::optional<SearchEngine> solidEngine_;
};

}  // namespace varnex::cli
