#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/parts/PartSignature.h"
#include "tools/parts/SolidSignature.h"
#include "tools/parts/SpecificationId.h"

namespace varnex::cli {

// The signature vectors of an index, loaded for search: row r of values is
// values[r * dimension .. (r + 1) * dimension), row r of preconditions likewise with
// preconditionDimension values (NaN where a part has fewer).
struct IndexVectors {
  std::size_t dimension = 0;
  std::size_t preconditionDimension = 0;
  std::vector<std::int64_t> ids;
  std::vector<float> values;
  std::vector<float> preconditions;
  // Loaded on request: row r of mirrors is the part's shconcat_signature_mirror when
  // hasMirror[r] (zeros otherwise).
  std::vector<float> mirrors;
  std::vector<unsigned char> hasMirror;
  // A stored row that was not loaded as it is: refused (not loaded at all) or loaded without its
  // preconditions. reason says what is wrong with it ("its signature has 5 values, not 3").
  struct Problem {
    std::int64_t id = 0;
    std::string reason;
    bool refused = true;
  };
  static constexpr std::size_t kReportedProblems = 20;
  std::vector<Problem> problems;  // at most kReportedProblems of them, in id order
  std::size_t skipped = 0;        // rows refused
  std::size_t withoutSizes = 0;   // rows loaded without their preconditions
};

// A stored part as the index knows it, without its entries; path is the first of its paths.
struct StoredPart {
  std::int64_t id = 0;
  std::string hash;
  std::string path;
  SpecificationId specification;
};

// A stored solid of a file described solid by solid.
struct StoredSolid {
  std::int64_t id = 0;
  std::int64_t partId = 0;    // the file's part
  std::int64_t position = 0;  // 1 for the file's first solid
  std::string name;
  std::vector<SolidPlacement> placements;  // one per instance
};

// Which vectors to load: the whole files' or their solids'.
enum class VectorRows { Files, Solids };

// One stored path and the part whose bytes it held when indexed.
struct StoredPath {
  std::string path;
  std::int64_t id = 0;
  std::string hash;
};

// How many stored parts were described with one specification.
struct SpecificationCount {
  SpecificationId specification;
  std::int64_t parts = 0;
};

// What the tool reads and writes of an index of part signatures, whatever holds it: an SQLite
// file (SignatureIndex) or a PostgreSQL database (PostgresIndex). Each part is keyed by the
// SHA-256 of its file's bytes and carries every path found holding those bytes; a path belongs
// to one part and a part without paths is removed. Every change is a transaction of its own.
// One thread uses an object at a time.
class IndexStore {
 public:
  virtual ~IndexStore() = default;

  // Opens the index named by location: a PostgreSQL connection URI (postgresql://... or
  // postgres://...), "env:NAME" for a PostgreSQL connection (a URI or libpq's keyword/value
  // form) held in the environment variable NAME, or else
  // the path of an SQLite file, for writing (creating its tables when missing) or read-only.
  // Null, with a reason in error (never a password), when it cannot be used.
  static std::unique_ptr<IndexStore> open(const std::string& location, bool writable,
                                          std::string& error);
  // Whether location names a PostgreSQL database rather than an SQLite file.
  static bool isServer(const std::string& location);
  // Whether the index at location may exist: a server always may; a file must be there.
  static bool mayExist(const std::string& location);
  // location as messages show it: a connection URI's password masked, "env:NAME" as it is.
  static std::string shown(const std::string& location);

  // The location it was opened from, as messages show it (no password).
  virtual const std::string& path() const = 0;
  // Whether the index is a local file that the vector file and the approximate index can sit
  // beside.
  virtual bool keepsSideFiles() const = 0;

  enum class AddResult { Added, AlreadyIndexed, Failed };
  // Stores the part's entries and vectors under hash (its file's content digest) with path, the
  // specification file's version specsVersion and the part's own "shconcat_code". A hash already
  // stored is left as it is and gains path (AlreadyIndexed). A path another part held moves to
  // this one. Failed, with a reason in error and nothing stored, when the part has no usable
  // "shconcat_signature" or the database refuses.
  virtual AddResult add(const std::string& hash, const std::string& path, const PartSignature& part,
                        int specsVersion, std::string& error) = 0;
  // Replaces what part id holds (entries, vectors, triangle count, result, specification) with
  // part described with specsVersion; hash and path stay. False, with a reason in error and the
  // part unchanged, for the same failures as add or when there is no part id.
  virtual bool replace(std::int64_t id, const PartSignature& part, int specsVersion,
                       std::string& error) = 0;
  // Removes part id, its paths and everything it holds; false, with a reason in error, when the
  // database refuses (no part id is no failure).
  virtual bool remove(std::int64_t id, std::string& error) = 0;
  // What a change of paths did. Gone: what it starts from is not stored (another writer removed
  // it since it was read), so nothing changed; Failed: the database refused, reason in error.
  enum class PathChange { Done, Gone, Failed };
  // Gives part id the path (taking it from the part that held it, removed when left without
  // paths); Gone when there is no part id.
  virtual PathChange addPath(std::int64_t id, const std::string& path, std::string& error) = 0;
  // Moves the stored path from to to, keeping its part (to taken from any part that held it);
  // Gone when from is not stored.
  virtual PathChange movePath(const std::string& from, const std::string& to,
                              std::string& error) = 0;
  // Removes the stored path; its part goes too when left without paths. A path not stored is no
  // failure.
  virtual bool removePath(const std::string& path, std::string& error) = 0;
  // Every stored path with its part, in byte order of the paths.
  virtual bool paths(std::vector<StoredPath>& out, std::string& error) = 0;
  // The paths of part id, in byte order (empty when there is no part id).
  virtual bool pathsOf(std::int64_t id, std::vector<std::string>& out, std::string& error) = 0;
  // The specifications the stored parts were described with and their part counts, ordered by
  // version then code.
  virtual bool specifications(std::vector<SpecificationCount>& out, std::string& error) = 0;
  // The parts not described with current, in id order.
  virtual bool partsNotDescribedWith(const SpecificationId& current, std::vector<StoredPart>& out,
                                     std::string& error) = 0;
  // Adds every stored content hash to out.
  virtual bool hashes(std::unordered_set<std::string>& out, std::string& error) = 0;
  // Number of stored parts, or -1 (reason in error).
  virtual std::int64_t count(std::string& error) = 0;
  // Loads the vectors of every part whose signature has dimension values, in id order, checked
  // as SignatureIndex::loadVectors describes (kind Solids: the stored solids' rows).
  virtual bool loadVectors(std::size_t dimension, IndexVectors& out, std::string& error,
                           bool withMirrors = false, VectorRows kind = VectorRows::Files) = 0;
  // The stamp of the stored vectors' present state (it changes whenever a vector is added,
  // changed or removed); empty when the index keeps none.
  virtual bool vectorStamp(std::string& stamp, std::string& error) = 0;
  // The signature length most parts have (the shortest of equally common ones; 0 for an empty
  // index).
  virtual bool commonDimension(std::size_t& dimension, std::string& error) = 0;
  // "part ID (PATH): REASON" for a row loadVectors noted; PATH is "no path" when it has none.
  virtual std::string describe(const IndexVectors::Problem& problem) = 0;
  // The stored entries of part id, in order.
  virtual bool entriesOf(std::int64_t id, PartSignature& part, std::string& error) = 0;
  // Stores png as the picture of the part whose content hash is hash, replacing the one it had
  // (no part of that hash is no failure); false, with a reason in error, when the database
  // refuses.
  virtual bool setThumbnail(const std::string& hash, const std::vector<unsigned char>& png,
                            std::string& error) = 0;
  // Adds to out the content hash of every stored part that has no picture.
  virtual bool hashesWithoutThumbnail(std::unordered_set<std::string>& out, std::string& error) = 0;
  // Adds to out the content hash and reason of every file recorded as failed.
  virtual bool failures(std::unordered_map<std::string, std::string>& out, std::string& error) = 0;
  // Records the bytes of content hash hash as failed with reason, or, with reason null, forgets
  // them; false, with a reason in error, when the database refuses or is open read-only.
  virtual bool setFailure(const std::string& hash, const std::string* reason,
                          std::string& error) = 0;
  // The picture of part id in png, empty when it has none.
  virtual bool thumbnailOf(std::int64_t id, std::vector<unsigned char>& png,
                           std::string& error) = 0;
  // Replaces the solids of the part whose content hash is hash with solids (in order; none is
  // allowed) and records the part as described solid by solid. False, with a reason in error
  // and nothing changed, when there is no such part, a solid has no usable shconcat_signature
  // or no placement, or the database refuses.
  virtual bool setSolids(const std::string& hash, const std::vector<SolidSignature>& solids,
                         std::string& error) = 0;
  // Adds to out the content hash of every part described solid by solid.
  virtual bool hashesWithSolids(std::unordered_set<std::string>& out, std::string& error) = 0;
  // Number of stored solids, or -1 (reason in error).
  virtual std::int64_t solidCount(std::string& error) = 0;
  // Solid id; false, with a reason in error, when there is none or its stored placements are
  // not whole finite placements (nothing stored is trusted).
  virtual bool solidOf(std::int64_t id, StoredSolid& out, std::string& error) = 0;
  // The stored entries of solid id, in order.
  virtual bool solidEntriesOf(std::int64_t id, PartSignature& part, std::string& error) = 0;
  // "solid ID (PATH): REASON" for a row loadVectors noted among the solids.
  virtual std::string describeSolid(const IndexVectors::Problem& problem) = 0;
};

}  // namespace varnex::cli
