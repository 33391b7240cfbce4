#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/parts/IndexStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varnex::cli {

// A database of part signatures (SQLite). Each part is keyed by the SHA-256 of its file's bytes,
// carries every path found holding those bytes (a path belongs to one part; a part without
// paths is removed), and is stored in a transaction of its own, so that a kill loses no
// committed part. Paths, keys
// and values reach SQLite only as bound parameters. One thread uses an object at a time.
class SignatureIndex : public IndexStore {
 public:
  // Stored in PRAGMA user_version. Versions 1 (no specification stored with the parts), 2
  // (one path per part, no mirror vectors) and 3 (no pictures) are upgraded when opened for
  // writing, their parts kept (those of version 1 with an unknown specification); version 3 is
  // also read as it is, without pictures; version 4 is upgraded (a record of failed files) and
  // read as it is, and so is version 5 (solids: read as an index without any); any other version
  // is refused.
  static constexpr int kSchemaVersion = 6;

  // Opens the index at path, for writing (creating it and its tables when missing, upgrading a
  // version 1 or 2 index) or read-only (needing read access only: on storage where the WAL's
  // shared memory cannot be set up, the file is read as immutable, and refused while a -wal file
  // beside it holds changes that reading it so would leave out). Null, with a reason in
  // error, when the file is not an index of this schema (for an older one opened read-only: what
  // to run to upgrade it) or cannot be used.
  static std::unique_ptr<SignatureIndex> open(const std::string& path, bool writable,
                                              std::string& error);
  ~SignatureIndex();
  SignatureIndex(const SignatureIndex&) = delete;
  SignatureIndex& operator=(const SignatureIndex&) = delete;

  // The path it was opened from.
  const std::string& path() const override { return path_; }
  bool keepsSideFiles() const override { return true; }

  // Stores the part's entries and vectors under hash (its file's content digest) with path, the
  // specification file's version specsVersion and the part's own "shconcat_code". A hash already
  // stored is left as it is and gains path (AlreadyIndexed). A path another part held moves to
  // this one. Failed, with a reason in error and nothing stored,
  // when the part has no usable "shconcat_signature" or the database refuses.
  AddResult add(const std::string& hash, const std::string& path, const PartSignature& part,
                int specsVersion, std::string& error) override;
  // Replaces what part id holds (entries, vectors, triangle count, result, specification) with
  // part described with specsVersion; hash and path stay. False, with a reason in error and the
  // part unchanged, for the same failures as add or when there is no part id.
  bool replace(std::int64_t id, const PartSignature& part, int specsVersion,
               std::string& error) override;
  // Removes part id, its paths and everything it holds; false, with a reason in error, when the
  // database refuses (no part id is no failure).
  bool remove(std::int64_t id, std::string& error) override;
  // Gives part id the path (taking it from the part that held it, removed when left without
  // paths); Gone when there is no part id.
  PathChange addPath(std::int64_t id, const std::string& path, std::string& error) override;
  // Moves the stored path from to to, keeping its part (to taken from any part that held it);
  // Gone when from is not stored.
  PathChange movePath(const std::string& from, const std::string& to, std::string& error) override;
  // Removes the stored path; its part goes too when left without paths. A path not stored is no
  // failure.
  bool removePath(const std::string& path, std::string& error) override;
  // Every stored path with its part, in byte order of the paths.
  bool paths(std::vector<StoredPath>& out, std::string& error) override;
  // The paths of part id, in byte order (empty when there is no part id).
  bool pathsOf(std::int64_t id, std::vector<std::string>& out, std::string& error) override;
  // The specifications the stored parts were described with and their part counts, ordered by
  // version then code.
  bool specifications(std::vector<SpecificationCount>& out, std::string& error) override;
  // The parts not described with current, in id order.
  bool partsNotDescribedWith(const SpecificationId& current, std::vector<StoredPart>& out,
                             std::string& error) override;
  // Adds every stored content hash to out.
  bool hashes(std::unordered_set<std::string>& out, std::string& error) override;
  // Number of stored parts, or -1 (reason in error).
  std::int64_t count(std::string& error) override;
  // Loads the vectors of every part whose signature has dimension values, in id order, with
  // their mirror signatures when withMirrors. Nothing read is trusted: a row whose signature or
  // mirror is not dimension finite float32 values is refused, and one whose preconditions are
  // not as long as at least half of the rows' is loaded without them (NaN), each noted in
  // out.problems; memory is reserved only for the rows the file holds.
  // With kind Solids the rows are the stored solids' (their ids in out.ids), checked the same.
  bool loadVectors(std::size_t dimension, IndexVectors& out, std::string& error,
                   bool withMirrors = false, VectorRows kind = VectorRows::Files) override;
  // The stamp of the stored vectors' present state (it changes whenever a vector is added,
  // changed or removed); empty when the index keeps none (made before stamps, and not written
  // since).
  bool vectorStamp(std::string& stamp, std::string& error) override;
  // The signature length most parts have (the shortest of equally common ones; 0 for an empty
  // index).
  bool commonDimension(std::size_t& dimension, std::string& error) override;
  // "part ID (PATH): REASON" for a row loadVectors noted; PATH is "no path" when it has none.
  std::string describe(const IndexVectors::Problem& problem) override;
  // The first stored path of part id; false when there is none.
  bool pathOf(std::int64_t id, std::string& path, std::string& error);
  // The stored entries of part id, in order.
  bool entriesOf(std::int64_t id, PartSignature& part, std::string& error) override;
  // Stores png as the picture of the part whose content hash is hash, replacing the one it had
  // (no part of that hash is no failure); false, with a reason in error, when the database
  // refuses.
  bool setThumbnail(const std::string& hash, const std::vector<unsigned char>& png,
                    std::string& error) override;
  // Adds to out the content hash of every stored part that has no picture.
  bool hashesWithoutThumbnail(std::unordered_set<std::string>& out, std::string& error) override;
  // Adds to out the content hash and reason of every file recorded as failed.
  bool failures(std::unordered_map<std::string, std::string>& out, std::string& error) override;
  // Records the bytes of content hash hash as failed with reason, or, with reason null, forgets
  // them; false, with a reason in error, when the database refuses or is open read-only.
  bool setFailure(const std::string& hash, const std::string* reason, std::string& error) override;
  // The picture of part id in png, empty when it has none.
  bool thumbnailOf(std::int64_t id, std::vector<unsigned char>& png, std::string& error) override;

  // Replaces the solids of the part whose content hash is hash with solids (in order; none is
  // allowed) and records the part as described solid by solid. False, with a reason in error
  // and nothing changed, when there is no such part, a solid has no usable shconcat_signature
  // or no placement, or the database refuses.
  bool setSolids(const std::string& hash, const std::vector<SolidSignature>& solids,
                 std::string& error) override;
  // Adds to out the content hash of every part described solid by solid.
  bool hashesWithSolids(std::unordered_set<std::string>& out, std::string& error) override;
  // Number of stored solids, or -1 (reason in error).
  std::int64_t solidCount(std::string& error) override;
  // Solid id; false, with a reason in error, when there is none or its stored placements are
  // not whole finite placements (nothing stored is trusted).
  bool solidOf(std::int64_t id, StoredSolid& out, std::string& error) override;
  // The solids of part id, in order (none for a part not described solid by solid).
  bool solidsOf(std::int64_t partId, std::vector<StoredSolid>& out, std::string& error);
  // The stored entries of solid id, in order.
  bool solidEntriesOf(std::int64_t id, PartSignature& part, std::string& error) override;
  // "solid ID (PATH): REASON" for a row loadVectors noted among the solids.
  std::string describeSolid(const IndexVectors::Problem& problem) override;

 private:
  explicit SignatureIndex(sqlite3* db);
  bool prepare(sqlite3_stmt*& statement, const char* sql, std::string& error);
  // Steps statement to its end, calling row for each row; false, with the reason in error, when
  // a step fails.
  bool eachRow(sqlite3_stmt* statement, const std::function<void()>& row, std::string& error);
  // Writes the entries and the vector row of part id; the caller holds the transaction.
  bool writeContent(std::int64_t id, const PartSignature& part, const std::vector<float>& signature,
                    const std::vector<float>& precondition, const std::vector<float>& mirror);
  // Inside the caller's transaction: removes part id and all it holds.
  bool dropPart(std::int64_t id);
  // Inside the caller's transaction: removes the solids of part id and its solid-by-solid mark.
  bool dropSolids(std::int64_t id);
  // Inside the caller's transaction: removes part id when no path is left to it.
  bool dropIfPathless(std::int64_t id);
  // Inside the caller's transaction: path now belongs to part id; the part that held it goes
  // when left without paths.
  bool claimPath(std::int64_t id, const std::string& path);
  // Runs change in a transaction of its own, committed when it succeeds.
  bool changePaths(std::string& error, const std::function<bool()>& change);
  std::string lastError() const;

  sqlite3* db_;
  std::string path_;
  bool hasThumbnails_ = true;  // false for a version 3 index read as it is
  bool hasSolids_ = true;      // false for a version 3 to 5 index read as it is
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* insertPart_ = nullptr;
  sqlite3_stmt* insertEntry_ = nullptr;
  sqlite3_stmt* insertVector_ = nullptr;
};

}  // namespace varnex::cli
