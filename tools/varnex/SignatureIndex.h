#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/varnex/PartSignature.h"
#include "tools/varnex/SpecificationId.h"

struct sqlite3;
struct sqlite3_stmt;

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
  std::size_t skipped = 0;  // parts whose signature has another length
};

// A stored part as the index knows it, without its entries.
struct StoredPart {
  std::int64_t id = 0;
  std::string hash;
  std::string path;
  SpecificationId specification;
};

// How many stored parts were described with one specification.
struct SpecificationCount {
  SpecificationId specification;
  std::int64_t parts = 0;
};

// A database of part signatures (SQLite). Each part is keyed by the SHA-256 of its file's bytes
// and stored in a transaction of its own, so that a kill loses no committed part. Paths, keys
// and values reach SQLite only as bound parameters. One thread uses an object at a time.
class SignatureIndex {
 public:
  // Stored in PRAGMA user_version. Version 1 (no specification stored with the parts) is
  // upgraded when opened for writing, its parts kept with an unknown specification; any other
  // version is refused.
  static constexpr int kSchemaVersion = 2;

  // Opens the index at path, for writing (creating it and its tables when missing, upgrading a
  // version 1 index) or read-only. Null, with a reason in error, when the file is not an index of
  // this schema (for a version 1 index opened read-only: what to run to upgrade it) or cannot be
  // used.
  static std::unique_ptr<SignatureIndex> open(const std::string& path, bool writable,
                                              std::string& error);
  ~SignatureIndex();
  SignatureIndex(const SignatureIndex&) = delete;
  SignatureIndex& operator=(const SignatureIndex&) = delete;

  enum class AddResult { Added, AlreadyIndexed, Failed };
  // Stores the part's entries and vectors under hash (its file's content digest) with path, the
  // specification file's version specsVersion and the part's own "shconcat_code". A hash already
  // stored is left as it is (AlreadyIndexed). Failed, with a reason in error and nothing stored,
  // when the part has no usable "shconcat_signature" or the database refuses.
  AddResult add(const std::string& hash, const std::string& path, const PartSignature& part,
                int specsVersion, std::string& error);
  // Replaces what part id holds (entries, vectors, triangle count, result, specification) with
  // part described with specsVersion; hash and path stay. False, with a reason in error and the
  // part unchanged, for the same failures as add or when there is no part id.
  bool replace(std::int64_t id, const PartSignature& part, int specsVersion, std::string& error);
  // Removes part id and everything it holds; false, with a reason in error, when the database
  // refuses (no part id is no failure).
  bool remove(std::int64_t id, std::string& error);
  // The specifications the stored parts were described with and their part counts, ordered by
  // version then code.
  bool specifications(std::vector<SpecificationCount>& out, std::string& error);
  // The parts not described with current, in id order.
  bool partsNotDescribedWith(const SpecificationId& current, std::vector<StoredPart>& out,
                             std::string& error);
  // Adds every stored content hash to out.
  bool hashes(std::unordered_set<std::string>& out, std::string& error);
  // Number of stored parts, or -1 (reason in error).
  std::int64_t count(std::string& error);
  // Loads the vectors of every part whose signature has dimension values, in id order.
  bool loadVectors(std::size_t dimension, IndexVectors& out, std::string& error);
  // The stored path of part id; false when there is none.
  bool pathOf(std::int64_t id, std::string& path, std::string& error);
  // The stored entries of part id, in order.
  bool entriesOf(std::int64_t id, PartSignature& part, std::string& error);

 private:
  explicit SignatureIndex(sqlite3* db);
  bool prepare(sqlite3_stmt*& statement, const char* sql, std::string& error);
  // Writes the entries and the vector row of part id; the caller holds the transaction.
  bool writeContent(std::int64_t id, const PartSignature& part, const std::vector<float>& signature,
                    const std::vector<float>& precondition);
  std::string lastError() const;

  sqlite3* db_;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* insertPart_ = nullptr;
  sqlite3_stmt* insertEntry_ = nullptr;
  sqlite3_stmt* insertVector_ = nullptr;
};

}  // namespace varnex::cli
