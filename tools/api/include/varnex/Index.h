#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varnex/Comparison.h"
#include "varnex/Export.h"
#include "varnex/ImportOptions.h"
#include "varnex/Result.h"
#include "varnex/Signature.h"

namespace varnex {

// How an index file is opened.
enum class IndexMode {
  ReadOnly,   // needs read access only (a shared index on a file server); the file must exist
  ReadWrite,  // created when missing, upgraded from an older schema
};

// Called by Index::add after each file with the files done and the files in all; returning
// false stops the run after the files being read (the index keeps what was stored).
using ProgressCallback = std::function<bool(std::size_t done, std::size_t total)>;

// What Index::add did.
struct AddSummary {
  std::size_t added = 0;      // new paths (a part described, or a copy of one indexed)
  std::size_t updated = 0;    // paths whose file now holds other bytes
  std::size_t moved = 0;      // renamed files, their part kept
  std::size_t unchanged = 0;  // files indexed before, as they are
  std::size_t failed = 0;
  bool stopped = false;  // the progress callback asked to stop
  // Every file that failed, with its reason, and every warning, each naming its file.
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
};

// What to look for.
struct SearchOptions {
  std::size_t k = 10;                  // hits at most
  bool mirror = false;                 // also match the query's mirror-image signature
  bool shapeOnly = false;              // rank by the shape distance alone
  std::optional<double> maxDistance;   // hits at most this far
  std::optional<double> maxSizeRatio;  // parts at most this much larger or smaller
  unsigned threads = 0;                // 0: all cores
};

// One hit of a search.
struct SearchRow {
  std::int64_t id = 0;             // the part's row in the index
  std::vector<std::string> paths;  // every path of the part, in byte order
  double distance = 0;             // as distance() has it
  double shapeDistance = 0;        // the shape L1 alone
  double sizeRatio = 1;
  double score = 0;
  MirrorRelation relation = MirrorRelation::Direct;
};

// What makes two parts duplicates.
struct DuplicateOptions {
  double maxDistance = 0.1;  // as distance() has it
  bool shapeOnly = false;
  unsigned threads = 0;  // 0: all cores
};

// A member of a duplicate group and how it relates to the group's first member.
struct DuplicateMember {
  std::int64_t id = 0;
  std::vector<std::string> paths;
  double distance = 0;
  double sizeRatio = 1;
  std::string relation;  // "first", "identical", "same", "near" or "mirror"
};

// The groups of an index, by section: byte-identical files (one part, several paths), the same
// geometry (distance at the noise floor), near variants, mirror pairs. Members and groups are
// in the byte order of the members' first paths, whatever order the parts were stored in.
struct DuplicateReport {
  std::vector<std::vector<DuplicateMember>> identical;
  std::vector<std::vector<DuplicateMember>> sameGeometry;
  std::vector<std::vector<DuplicateMember>> nearVariants;
  std::vector<std::vector<DuplicateMember>> mirrorPairs;
  std::vector<std::string> warnings;  // rows of the index that could not be used
};

// An index of part signatures in an SQLite file or a PostgreSQL database, the one `varnex index`
// makes. Movable; one object is used by one thread at a time.
class VARNEX_PARTS_API Index {
 public:
  // The index in the file at path, or in the PostgreSQL database path names
  // ("postgresql://...", or "env:NAME" for such a URI in environment variable NAME). Fails when
  // it is not an index of this schema or cannot be opened (read-only: does not exist).
  static Result<Index> open(const std::string& path, IndexMode mode = IndexMode::ReadOnly);

  Index(Index&&) noexcept;
  Index& operator=(Index&&) noexcept;
  ~Index();

  // Indexes the part files under paths (files, and directories searched for the extensions
  // the importers read), as `varnex index` does: unchanged files are skipped, changed ones
  // described again, renamed ones moved; jobs import at once (0: as many as cores and memory
  // allow). Files that fail are in the summary. Fails when a path does not exist, the index is
  // read-only or the database refuses.
  Result<AddSummary> add(const std::vector<std::string>& paths, unsigned jobs = 0,
                         const ProgressCallback& progress = {}, const ImportOptions& options = {});
  // The nearest parts to query, nearest first (distance, then id). Fails when the index's
  // parts were described with another specification than the query or cannot be read.
  Result<std::vector<SearchRow>> search(const Signature& query, const SearchOptions& options = {});
  // The groups of duplicates, from the stored signatures alone.
  Result<DuplicateReport> duplicates(const DuplicateOptions& options = {});
  // The number of parts stored.
  Result<std::size_t> size();

  struct Impl;

 private:
  explicit Index(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnex
