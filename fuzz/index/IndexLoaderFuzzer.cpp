// The index loader on rows built from arbitrary bytes, as another program could have written
// them: ids, blob lengths and float bits all come from the input. The rows are written with
// SQLite directly into a scratch index, which is then loaded (for search and for duplicates) and
// searched; what is loaded must be consistent and finite, and nothing may be sized from a claim.
// The same rows are stored as solids too, whose vectors and placements are held to the same.
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The scratch index of this process, made once with the index's own schema and removed at exit
// (its name outlives every destructor).
char scratchName[] = "/tmp/varnex-index-fuzz-XXXXXX";

const char* scratch() {
  static const bool made = [] {
    const int fd = mkstemp(scratchName);
    if (fd >= 0) close(fd);
    unlink(scratchName);
    std::string error;
    if (!SignatureIndex::open(scratchName, true, error)) std::abort();
    std::atexit([] {
      for (const char* suffix : {"", "-wal", "-shm"}) {
        unlink((std::string(scratchName) + suffix).c_str());
      }
    });
    return true;
  }();
  return made ? scratchName : nullptr;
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
  const std::string path = scratch();
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  // Scratch data: no need to survive a crash, so no syncs (else each run waits on the disk).
  sqlite3_exec(db,
               "PRAGMA synchronous = OFF; BEGIN; DELETE FROM vectors; DELETE FROM paths; "
               "DELETE FROM parts; DELETE FROM solid_vectors; DELETE FROM solids;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* part = nullptr;
  sqlite3_stmt* where = nullptr;
  sqlite3_stmt* row = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT OR IGNORE INTO parts (id, hash, triangles, result) "
                     "VALUES (?1, ?1, 0, 0)",
                     -1, &part, nullptr);
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO paths VALUES ('/p/' || ?1, ?1)", -1, &where,
                     nullptr);
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO vectors VALUES (?, ?, ?, ?)", -1, &row, nullptr);
  // Each row is a solid of its part too, its placements the bytes of its signature and
  // preconditions: any length, any bits.
  sqlite3_stmt* solid = nullptr;
  sqlite3_stmt* solidRow = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO solids VALUES (?1, ?1, ?2, 'solid', ?3)", -1,
                     &solid, nullptr);
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO solid_vectors VALUES (?, ?, ?, ?)", -1, &solidRow,
                     nullptr);
  std::vector<std::int64_t> ids;
  for (int n = 0; n < 64 && !in.empty(); ++n) {
    const std::int64_t id = in.byte() < 32 ? in.id() : n;
    for (sqlite3_stmt* s : {part, where}) {
      sqlite3_bind_int64(s, 1, id);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    const std::string signature = blob(in, dimension);
    const std::string precondition = blob(in, 1 + in.byte() % 8);
    const std::string mirror = blob(in, dimension);
    for (sqlite3_stmt* s : {row, solidRow}) {
      sqlite3_bind_int64(s, 1, id);
      // The signature column is NOT NULL: an empty one is an empty blob.
      sqlite3_bind_blob(s, 2, signature.data(), static_cast<int>(signature.size()),
                        SQLITE_TRANSIENT);
      bind(s, 3, precondition);
      bind(s, 4, mirror);
    }
    const std::string placements = signature + precondition;
    sqlite3_bind_int64(solid, 1, id);
    sqlite3_bind_int64(solid, 2, n + 1);
    sqlite3_bind_blob(solid, 3, placements.data(), static_cast<int>(placements.size()),
                      SQLITE_TRANSIENT);
    for (sqlite3_stmt* s : {row, solid, solidRow}) {
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    ids.push_back(id);
  }
  for (sqlite3_stmt* s : {part, where, row, solid, solidRow}) sqlite3_finalize(s);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  std::string error;
  auto index = SignatureIndex::open(path, false, error);
  if (!index) std::abort();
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
