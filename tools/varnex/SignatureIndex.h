#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/varnex/PartSignature.h"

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

// A database of part signatures (SQLite). Each part is keyed by the SHA-256 of its file's bytes
// and stored in a transaction of its own, so that a kill loses no committed part. Paths, keys
// and values reach SQLite only as bound parameters. One thread uses an object at a time.
class SignatureIndex {
 public:
  // Stored in PRAGMA user_version; a database with another version is refused.
  static constexpr int kSchemaVersion = 1;

  // Opens the index at path, for writing (creating it and its tables when missing) or read-only.
  // Null, with a reason in error, when the file is not an index of this schema or cannot be used.
  static std::unique_ptr<SignatureIndex> open(const std::string& path, bool writable,
                                              std::string& error);
  ~SignatureIndex();
  SignatureIndex(const SignatureIndex&) = delete;
  SignatureIndex& operator=(const SignatureIndex&) = delete;

  enum class AddResult { Added, AlreadyIndexed, Failed };
  // Stores the part's entries and vectors under hash (its file's content digest) with path. A
  // hash already stored is left as it is (AlreadyIndexed). Failed, with a reason in error and
  // nothing stored, when the part has no usable "shconcat_signature" or the database refuses.
  AddResult add(const std::string& hash, const std::string& path, const PartSignature& part,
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
