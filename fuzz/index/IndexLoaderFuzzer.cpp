// The index loader on rows built from arbitrary bytes, as another program could have written
// them: ids, blob lengths and float bits all come from the input. The rows are written with
// SQLite directly into a scratch index, which is then loaded (for search and for duplicates) and
// searched; what is loaded must be consistent and finite, and nothing may be sized from a claim.
// The same rows are stored as solids too, whose vectors and placements are held to the same.
#include <sqlite3.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/parts/SearchEngine.h"
#include "tools/parts/SignatureIndex.h"

namespace {

using varnex::cli::IndexVectors;
using varnex::cli::SearchEngine;
using varnex::cli::SearchQuery;
using varnex::cli::SignatureIndex;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::int64_t id() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return static_cast<std::int64_t>(v);
  }
  // Up to n bytes of the input as they are.
  std::string bytes(std::size_t n) {
    n = std::min(n, size_ - std::min(pos_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The scratch index of this process, made once with the index's own schema. It lives in memory
// (SQLite's memdb file system, shared by every connection of the process under one name), so that
// an input costs no file writes, locks or syncs; the loader reads it through the same calls as a
// file. The writer's connection and statements stay for the run (the database would go with its
// last connection), so that an input pays only for the loader's own open and reads.
constexpr const char* kScratch = "file:/varnex-index-fuzz?vfs=memdb";

struct Writer {
  sqlite3* db = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  std::vector<sqlite3_stmt*> clear;
  sqlite3_stmt* part = nullptr;
  sqlite3_stmt* where = nullptr;
  sqlite3_stmt* row = nullptr;
  sqlite3_stmt* solid = nullptr;
  sqlite3_stmt* solidRow = nullptr;

  static void run(sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
  }
};

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
  return s;
}

Writer& writer() {
  static Writer w = [] {
    // The index opens plain names; a URI names the memory database only with URIs enabled.
    if (sqlite3_config(SQLITE_CONFIG_URI, 1) != SQLITE_OK) std::abort();
    // SQLite is not under test: no statistics lock around its allocations.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Writer made;
    if (sqlite3_open_v2(kScratch, &made.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      std::abort();
    }
    std::string error;
    if (!SignatureIndex::open(kScratch, true, error)) std::abort();
    made.begin = prepare(made.db, "BEGIN");
    made.commit = prepare(made.db, "COMMIT");
    for (const char* table : {"vectors", "paths", "parts", "solid_vectors", "solids"}) {
      made.clear.push_back(prepare(made.db, (std::string("DELETE FROM ") + table).c_str()));
    }
    made.part = prepare(made.db,
                        "INSERT OR IGNORE INTO parts (id, hash, triangles, result) "
                        "VALUES (?1, ?1, 0, 0)");
    made.where = prepare(made.db, "INSERT OR IGNORE INTO paths VALUES ('/p/' || ?1, ?1)");
    made.row = prepare(made.db, "INSERT OR REPLACE INTO vectors VALUES (?, ?, ?, ?)");
    // Each row is a solid of its part too, its placements the bytes of its signature and
    // preconditions: any length, any bits.
    made.solid = prepare(made.db, "INSERT OR REPLACE INTO solids VALUES (?1, ?1, ?2, 'solid', ?3)");
    made.solidRow = prepare(made.db, "INSERT OR REPLACE INTO solid_vectors VALUES (?, ?, ?, ?)");
    return made;
  }();
  return w;
}

// A blob column from a length byte: mostly the dimension's, sometimes any other.
std::string blob(Input& in, std::size_t dimension) {
  const std::uint8_t kind = in.byte();
  std::size_t bytes = kind < 160 ? dimension * 4 : kind < 200 ? 0 : kind - 200u;
  return in.bytes(bytes);
}

void bind(sqlite3_stmt* s, int index, const std::string& b) {
  if (b.empty()) {
    sqlite3_bind_null(s, index);
  } else {
    sqlite3_bind_blob(s, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  }
}

void check(const IndexVectors& v, std::size_t dimension, bool withMirrors) {
  const std::size_t rows = v.ids.size();
  if (v.values.size() != rows * dimension) __builtin_trap();
  if (v.preconditions.size() != rows * v.preconditionDimension) __builtin_trap();
  for (float f : v.values) {
    if (!std::isfinite(f)) __builtin_trap();
  }
  if (withMirrors) {
    if (v.mirrors.size() != rows * dimension || v.hasMirror.size() != rows) __builtin_trap();
    for (float f : v.mirrors) {
      if (!std::isfinite(f)) __builtin_trap();
    }
  }
  if (v.problems.size() > IndexVectors::kReportedProblems) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::size_t dimension = 1 + in.byte() % 16;
  const bool withMirrors = in.byte() & 1;
  Writer& w = writer();
  Writer::run(w.begin);
  for (sqlite3_stmt* s : w.clear) Writer::run(s);
  std::vector<std::int64_t> ids;
  for (int n = 0; n < 64 && !in.empty(); ++n) {
    const std::int64_t id = in.byte() < 32 ? in.id() : n;
    for (sqlite3_stmt* s : {w.part, w.where}) {
      sqlite3_bind_int64(s, 1, id);
      Writer::run(s);
    }
    const std::string signature = blob(in, dimension);
    const std::string precondition = blob(in, 1 + in.byte() % 8);
    const std::string mirror = blob(in, dimension);
    for (sqlite3_stmt* s : {w.row, w.solidRow}) {
      sqlite3_bind_int64(s, 1, id);
      // The signature column is NOT NULL: an empty one is an empty blob.
      sqlite3_bind_blob(s, 2, signature.data(), static_cast<int>(signature.size()),
                        SQLITE_TRANSIENT);
      bind(s, 3, precondition);
      bind(s, 4, mirror);
    }
    const std::string placements = signature + precondition;
    sqlite3_bind_int64(w.solid, 1, id);
    sqlite3_bind_int64(w.solid, 2, n + 1);
    sqlite3_bind_blob(w.solid, 3, placements.data(), static_cast<int>(placements.size()),
                      SQLITE_TRANSIENT);
    for (sqlite3_stmt* s : {w.row, w.solid, w.solidRow}) Writer::run(s);
    ids.push_back(id);
  }
  Writer::run(w.commit);

  std::string error;
  // One reader for the run, as a long-lived search would hold it: each input pays for its loads,
  // not for parsing the schema again on a new connection.
  static const std::unique_ptr<SignatureIndex> index = [] {
    std::string openError;
    auto reader = SignatureIndex::open(kScratch, false, openError);
    if (!reader) std::abort();
    return reader;
  }();
  std::size_t common = 0;
  if (!index->commonDimension(common, error)) std::abort();
  IndexVectors forDuplicates;
  if (!index->loadVectors(common, forDuplicates, error, true)) std::abort();
  check(forDuplicates, common, true);
  IndexVectors v;
  if (!index->loadVectors(dimension, v, error, withMirrors)) std::abort();
  check(v, dimension, withMirrors);
  for (const IndexVectors::Problem& p : v.problems) index->describe(p);
  IndexVectors solids;
  if (!index->loadVectors(dimension, solids, error, withMirrors, varnex::cli::VectorRows::Solids)) {
    std::abort();
  }
  check(solids, dimension, withMirrors);
  for (const IndexVectors::Problem& p : solids.problems) index->describeSolid(p);
  for (std::int64_t id : ids) {
    varnex::cli::StoredSolid stored;
    if (!index->solidOf(id, stored, error)) continue;
    if (stored.placements.empty()) __builtin_trap();
    for (const auto& placement : stored.placements) {
      for (double x : placement) {
        if (!std::isfinite(x)) __builtin_trap();
      }
    }
  }
  std::vector<float> query(dimension, 0.5f);
  std::vector<float> sizes = {1, 2, 3, 4, 5};
  SearchQuery q;
  q.signature = query;
  q.preconditions = sizes;
  q.k = 5;
  const SearchEngine engine(std::move(v));
  const auto hits = engine.search(q);
  for (std::size_t i = 1; i < hits.size(); ++i) {
    if (!(hits[i - 1].distance <= hits[i].distance)) __builtin_trap();
  }
  if (hits.size() != std::min<std::size_t>(5, engine.size())) __builtin_trap();
  return 0;
}
