#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/parts/SearchEngine.h"
#include "tools/parts/SignatureIndex.h"
#include "tools/varnex/Command.h"
#include "tools/varnex/CommonOptions.h"
#include "tools/varnex/StdinSpool.h"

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
  std::string error;
};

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
  // The index opened read-only and checked to hold only parts described as queries are now;
  // null, with the reason on standard error, otherwise.
  std::unique_ptr<SignatureIndex> openIndex() const;
  // The hits of the query part file (- : standard input through spool) in index, the vectors
  // loaded into engine on first need; fatal set, with the reason on standard error, when the
  // index's vectors cannot be read. The query's own failures are in the answer's error (and on
  // standard error).
  SearchAnswer answer(SignatureIndex& index, std::optional<SearchEngine>& engine,
                      const std::string& file, StdinSpool& spool, bool& fatal) const;
  // The hits of part, already described (its failure, if any, already reported), as answer
  // gives them for a file.
  SearchAnswer answerFor(SignatureIndex& index, std::optional<SearchEngine>& engine,
                         const PartSignature& part, bool& fatal) const;

 private:
  CommonOptions common_;
  std::string database_;
  std::vector<std::string> files_;
  std::size_t k_ = 10;
  bool mirror_ = false;
  bool shapeOnly_ = false;
  bool json_ = false;
  std::optional<double> maxSizeRatio_;
  std::optional<double> maxDistance_;
  std::optional<double> minScore_;
  unsigned threads_ = 0;
};

}  // namespace varnex::cli
