#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/parts/IndexStore.h"

struct pg_conn;

namespace varnex::cli {

// An index of part signatures in a PostgreSQL database, shared by many indexing processes on
// many machines: the same tables as an SQLite index (parts keyed by content hash, paths keyed by
// path, both unique), each change one serializable transaction, run again when the server
// aborts it for a conflict with a concurrent one, so that no part or path is lost or doubled
// whatever the other writers do. Every value reaches the server as a bound parameter; a
// password is never part of a message. One thread uses an object at a time.
class PostgresIndex : public IndexStore {
 public:
  // Stored in table varnex_schema.
  static constexpr int kSchemaVersion = 1;

  // Connects with connection (a libpq connection URI) and, for writing, creates the tables when
  // the database has none; shown names it in messages. Null, with a reason in error, when the
  // server cannot be reached, the database holds no index of this schema (read-only) or other
  // tables of the same names, or it refuses.
  static std::unique_ptr<PostgresIndex> open(const std::string& connection,
                                             const std::string& shown, bool writable,
                                             std::string& error);
  ~PostgresIndex() override;
  PostgresIndex(const PostgresIndex&) = delete;
  PostgresIndex& operator=(const PostgresIndex&) = delete;

  const std::string& path() const override { return shown_; }
  bool keepsSideFiles() const override { return false; }

  AddResult add(const std::string& hash, const std::string& path, const PartSignature& part,
                int specsVersion, std::string& error) override;
  bool replace(std::int64_t id, const PartSignature& part, int specsVersion,
               std::string& error) override;
  bool remove(std::int64_t id, std::string& error) override;
  PathChange addPath(std::int64_t id, const std::string& path, std::string& error) override;
  PathChange movePath(const std::string& from, const std::string& to, std::string& error) override;
  bool removePath(const std::string& path, std::string& error) override;
  bool paths(std::vector<StoredPath>& out, std::string& error) override;
  bool pathsOf(std::int64_t id, std::vector<std::string>& out, std::string& error) override;
  bool specifications(std::vector<SpecificationCount>& out, std::string& error) override;
  bool partsNotDescribedWith(const SpecificationId& current, std::vector<StoredPart>& out,
                             std::string& error) override;
  bool hashes(std::unordered_set<std::string>& out, std::string& error) override;
  std::int64_t count(std::string& error) override;
  bool loadVectors(std::size_t dimension, IndexVectors& out, std::string& error,
                   bool withMirrors = false, VectorRows kind = VectorRows::Files) override;
  // Always empty: no file beside a server is made from its vectors.
  bool vectorStamp(std::string& stamp, std::string& error) override;
  bool commonDimension(std::size_t& dimension, std::string& error) override;
  std::string describe(const IndexVectors::Problem& problem) override;
  bool entriesOf(std::int64_t id, PartSignature& part, std::string& error) override;
  bool setThumbnail(const std::string& hash, const std::vector<unsigned char>& png,
                    std::string& error) override;
  bool hashesWithoutThumbnail(std::unordered_set<std::string>& out, std::string& error) override;
  bool failures(std::unordered_map<std::string, std::string>& out, std::string& error) override;
  bool setFailure(const std::string& hash, const std::string* reason, std::string& error) override;
  bool thumbnailOf(std::int64_t id, std::vector<unsigned char>& png, std::string& error) override;
  bool setSolids(const std::string& hash, const std::vector<SolidSignature>& solids,
                 std::string& error) override;
  bool hashesWithSolids(std::unordered_set<std::string>& out, std::string& error) override;
  std::int64_t solidCount(std::string& error) override;
  bool solidOf(std::int64_t id, StoredSolid& out, std::string& error) override;
  bool solidEntriesOf(std::int64_t id, PartSignature& part, std::string& error) override;
  std::string describeSolid(const IndexVectors::Problem& problem) override;

  // A bound parameter: text, raw bytes (bytea) or SQL NULL.
  struct Value {
    std::string data;
    bool binary = false;
    bool null = false;
  };
  class Rows;

 private:
  PostgresIndex(pg_conn* connection, std::string connectionText, std::string shown, bool writable);
  // Runs sql with params; its rows (binary form) in rows when given. False, with the reason in
  // error, when the server refuses; the failure's SQLSTATE is kept for transaction().
  bool run(const char* sql, const std::vector<Value>& params, std::string& error,
           Rows* rows = nullptr);
  // Runs work in one serializable transaction, committed when it succeeds; again, a few times,
  // when the server aborts it for a conflict with a concurrent transaction.
  bool transaction(std::string& error, const std::function<bool(std::string&)>& work);
  bool writable(std::string& error) const;
  // Inside a transaction: what dropping, claiming and writing do in SignatureIndex.
  bool writeContent(std::int64_t id, const PartSignature& part, const std::vector<float>& signature,
                    const std::vector<float>& precondition, const std::vector<float>& mirror,
                    std::string& error);
  bool dropPart(std::int64_t id, std::string& error);
  bool dropSolids(std::int64_t id, std::string& error);
  bool dropIfPathless(std::int64_t id, std::string& error);
  bool claimPath(std::int64_t id, const std::string& path, std::string& error);
  // The part holding path, 0 when none.
  bool holderOf(const std::string& path, std::int64_t& id, std::string& error);
  bool firstPathOf(std::int64_t id, std::string& path, std::string& error);
  // Adds the text of the first column of every row of sql to out.
  bool eachText(const char* sql, std::unordered_set<std::string>& out, std::string& error);
  // The one number sql counts; -1, with the reason in error, when the server refuses.
  std::int64_t countOf(const char* sql, std::string& error);
  std::string scrub(const std::string& message) const;

  pg_conn* conn_;
  std::string connection_;  // for scrubbing messages only
  std::string shown_;
  bool writable_;
  std::string lastState_;  // SQLSTATE of the last failed statement
};

}  // namespace varnex::cli
