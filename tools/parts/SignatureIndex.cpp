/*
 * Keeps signatures of part files in one SQLite database, one row per distinct file content, with
 * paths, key/value entries, float vectors, pictures, failure reasons and per-solid data hung on
 * it. open settles the file's schema version first: a writer creates or upgrades the tables, a
 * reader takes versions 3 to 6 and remembers which tables are absent. add, replace, remove,
 * setSolids and the path changes share the prepared begin, commit and rollback statements, so each
 * ends whole or undone. A part lives as long as a path leads to it, and losing its last path
 * removes it with its dependent rows. Queries report failure through their return value and an
 * error text.
 */
#include "tools/parts/SignatureIndex.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>

#include "signature/PLMSimilarKeys.h"
#include "tools/parts/ValueParser.h"
#include "tools/parts/detail/StoredRows.h"

namespace varnex::cli {
namespace {

using detail::kPlacementBytes;
using detail::placementsBlob;
using detail::SolidVectors;
using detail::storedSolidValues;
using detail::storedValues;
using detail::toBlob;

// A new database runs this text whole, while an older one reaches the same tables through the
// changeFromVersion functions, so a change here needs a matching step there. changeFromVersion5
// runs the text from "CREATE TABLE solid_files" to the end: the solids' tables must stay last, and
// a table added after them would be created by that step too.
constexpr const char* kSchema = R"sql(
CREATE TABLE parts (
  id INTEGER PRIMARY KEY,
  hash TEXT NOT NULL UNIQUE,      -- SHA-256 of the file's bytes, lowercase hex
  triangles INTEGER NOT NULL,
  result INTEGER NOT NULL,        -- the signature computation's result code
  specs_version INTEGER NOT NULL DEFAULT 0,  -- the specification file's version; 0: not known
  code TEXT NOT NULL DEFAULT ''   -- the part's shconcat_code, empty when it has none
);
CREATE TABLE paths (
  path TEXT PRIMARY KEY,          -- absolute path of a file holding the part's bytes
  part_id INTEGER NOT NULL REFERENCES parts(id)
) WITHOUT ROWID;
CREATE INDEX paths_of_part ON paths (part_id, path);
CREATE TABLE entries (
  part_id INTEGER NOT NULL REFERENCES parts(id),
  position INTEGER NOT NULL,      -- 1 for the first entry
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (part_id, position)
) WITHOUT ROWID;
CREATE TABLE vectors (
  part_id INTEGER PRIMARY KEY REFERENCES parts(id),
  signature BLOB NOT NULL,        -- shconcat_signature as little-endian float32
  precondition BLOB,              -- shconcat_precond as little-endian float32
  mirror BLOB                     -- shconcat_signature_mirror as little-endian float32
);
CREATE TABLE thumbnails (
  part_id INTEGER PRIMARY KEY REFERENCES parts(id),
  png BLOB NOT NULL               -- the part's picture as a PNG file
);
CREATE TABLE failures (
  hash TEXT PRIMARY KEY,          -- SHA-256 of the bytes that could not be described
  reason TEXT NOT NULL            -- the error line's reason
) WITHOUT ROWID;
)sql"
                                R"sql(
CREATE TABLE solid_files (
  part_id INTEGER PRIMARY KEY REFERENCES parts(id),  -- a file described solid by solid
  solids INTEGER NOT NULL         -- how many solids it was described with
);
CREATE TABLE solids (
  id INTEGER PRIMARY KEY,
  part_id INTEGER NOT NULL REFERENCES parts(id),  -- the file's part
  position INTEGER NOT NULL,      -- 1 for the file's first solid
  name TEXT NOT NULL,
  placements BLOB NOT NULL,       -- per instance 12 little-endian float64: matrix, translation
  UNIQUE (part_id, position)
);
CREATE TABLE solid_entries (
  solid_id INTEGER NOT NULL REFERENCES solids(id),
  position INTEGER NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (solid_id, position)
) WITHOUT ROWID;
CREATE TABLE solid_vectors (
  solid_id INTEGER PRIMARY KEY REFERENCES solids(id),
  signature BLOB NOT NULL,        -- as vectors, of the solid under its own pose
  precondition BLOB,
  mirror BLOB
);
)sql";

// Finalizes a statement at the end of a scope.
struct Statement {
  // Null until a prepare fills it; sqlite3_finalize accepts null, so a scope may be left before or
  // after a failed prepare. A destructor also resets the query on an early return, which ends its
  // read.
  sqlite3_stmt* s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so
// text may be a temporary, and the explicit length keeps any zero byte inside it.
bool bindText(sqlite3_stmt* s, int index, const std::string& text) {
  return sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK;
}

// An empty blob is bound as NULL, which is how a missing precondition or mirror is stored. In a
// NOT NULL column, such as signature or placements, the same NULL makes the insert fail.
bool bindBlob(sqlite3_stmt* s, int index, const std::string& blob) {
  if (blob.empty()) return sqlite3_bind_null(s, index) == SQLITE_OK;
  return sqlite3_bind_blob(s, index, blob.data(), static_cast<int>(blob.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK;
}

// Runs a statement that gives no row to the caller.
bool step(sqlite3_stmt* s) {
  // The result is kept before the reset, which makes the statement ready for another run. Clearing
  // the bindings turns the parameters back to NULL, so callers bind each one again before the next
  // run, and a row's columns can no longer be read after this returns.
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// The text is fetched before its length because sqlite3_column_text may convert the value, and
// sqlite3_column_bytes then counts the converted form. A NULL column gives a null pointer and
// length 0, hence an empty string.
std::string columnText(sqlite3_stmt* s, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

// sql may hold several statements separated by semicolons. They run in order up to the first
// error, and a transaction opened by an earlier one then stays open for the caller to roll back.
bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs change(db) in one write transaction when the schema is still version `from`, then sets
// version from + 1. Another writer may have done it first: the version is read again inside the
// transaction, and an index already past `from` is left as it is.
bool upgradeStep(sqlite3* db, int from, bool (*change)(sqlite3*)) {
  // IMMEDIATE takes the write lock at once, so the version read below cannot change before the
  // commit. A plain BEGIN would leave a gap between reading the version and the first write.
  if (!exec(db, "BEGIN IMMEDIATE")) return false;
  auto fail = [db] {
    exec(db, "ROLLBACK");
    return false;
  };
  Statement version;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version.s, nullptr) != SQLITE_OK ||
      sqlite3_step(version.s) != SQLITE_ROW) {
    return fail();
  }
  // Being already upgraded counts as success. Say this writer saw version 3 but another has since
  // reached 6: step 3 finds 6 and commits nothing, steps 4 and 5 do the same, and open arrives at
  // 6 without touching a table twice.
  if (sqlite3_column_int64(version.s, 0) != from) return exec(db, "COMMIT");
  const std::string setVersion = "PRAGMA user_version = " + std::to_string(from + 1);
  // The version number lies in the database file and belongs to the transaction like the tables
  // do. A process killed here leaves either the old version with the old tables or the new with
  // the new.
  if (!change(db) || !exec(db, setVersion.c_str())) return fail();
  // A COMMIT that fails may leave the transaction open, so fail() rolls it back and gives the
  // false result.
  return exec(db, "COMMIT") || fail();
}

// Schema 1 to 2: the parts get their specification columns, the code taken from their stored
// entries and the version unknown (0).
bool changeFromVersion1(sqlite3* db) {
  // SQLite adds a NOT NULL column to existing rows only with a default that is not null; existing
  // parts take 0 and the empty text from it.
  if (!exec(db,
            "ALTER TABLE parts ADD COLUMN specs_version INTEGER NOT NULL DEFAULT 0;"
            "ALTER TABLE parts ADD COLUMN code TEXT NOT NULL DEFAULT ''")) {
    return false;
  }
  Statement code;
  // If a part has the key more than once, the entry with the lowest position wins. A part without
  // the key would give NULL, which the NOT NULL column refuses, so coalesce turns it into the
  // empty text.
  if (sqlite3_prepare_v2(db,
                         "UPDATE parts SET code = coalesce((SELECT value FROM entries WHERE "
                         "part_id = parts.id AND key = ? ORDER BY position LIMIT 1), '')",
                         -1, &code.s, nullptr) != SQLITE_OK ||
      !bindText(code.s, 1, PLMSimilarKeys::kCode) || sqlite3_step(code.s) != SQLITE_DONE) {
    return false;
  }
  return true;
}

// Schema 2 to 3: every path of a part in a table of its own (one path per part before), and the
// mirror signature stored as a vector, parsed from the stored entries. Two parts of schema 2
// may carry the same path (a file indexed, changed, indexed again): the path stays with the
// newest part, and an older part left without a path, whose bytes no file holds any more, goes.
bool changeFromVersion2(sqlite3* db) {
  // The order of these statements matters. Going through ids downwards, the newest part inserts a
  // shared path first and the older one's row is ignored: with parts 3 and 8 both at /a.stl, 8
  // gets the path and 3 gets none. The deletes then find 3 missing from paths, its entries and
  // vector going before the part itself, and the old path column is dropped only once its contents
  // have been copied.
  if (!exec(db,
            "CREATE TABLE paths (path TEXT PRIMARY KEY, part_id INTEGER NOT NULL REFERENCES "
            "parts(id)) WITHOUT ROWID;"
            "CREATE INDEX paths_of_part ON paths (part_id, path);"
            "INSERT OR IGNORE INTO paths (path, part_id) SELECT path, id FROM parts "
            "ORDER BY id DESC;"
            "DELETE FROM entries WHERE part_id NOT IN (SELECT part_id FROM paths);"
            "DELETE FROM vectors WHERE part_id NOT IN (SELECT part_id FROM paths);"
            "DELETE FROM parts WHERE id NOT IN (SELECT part_id FROM paths);"
            "ALTER TABLE parts DROP COLUMN path;"
            "ALTER TABLE vectors ADD COLUMN mirror BLOB")) {
    return false;
  }
  Statement mirrors;
  Statement store;
  // The signature's byte length comes along with the mirror's text so that the two can be compared
  // without reading the signature itself.
  if (sqlite3_prepare_v2(db,
                         "SELECT v.part_id, e.value, length(v.signature) FROM vectors v JOIN "
                         "entries e ON e.part_id = v.part_id AND e.key = ?",
                         -1, &mirrors.s, nullptr) != SQLITE_OK ||
      !bindText(mirrors.s, 1, PLMSimilarKeys::kSignatureMirror) ||
      sqlite3_prepare_v2(db, "UPDATE vectors SET mirror = ? WHERE part_id = ?", -1, &store.s,
                         nullptr) != SQLITE_OK) {
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(mirrors.s)) == SQLITE_ROW) {
    std::vector<float> mirror;
    std::string parseError;
    // A float32 takes 4 bytes, so a mirror of 3 numbers fits a signature of 12 bytes. Text that
    // does not parse, or a mirror of another length, does not fail the upgrade.
    if (!ValueParser::parse(columnText(mirrors.s, 1), mirror, parseError) ||
        mirror.size() * 4 != static_cast<std::size_t>(sqlite3_column_int64(mirrors.s, 2))) {
      continue;  // no comparable mirror: stored as none, as add does
    }
    // step clears the bindings of store after each run, so both parameters are bound anew for
    // every row.
    if (!bindBlob(store.s, 1, toBlob(mirror)) ||
        sqlite3_bind_int64(store.s, 2, sqlite3_column_int64(mirrors.s, 0)) != SQLITE_OK ||
        !step(store.s)) {
      return false;
    }
  }
  // The loop ends on the first result that is not a row. SQLITE_DONE means the rows ran out;
  // another code means some were not reached, and the caller then rolls back the whole step.
  if (rc != SQLITE_DONE) return false;
  return true;
}

// Schema 3 to 4: a table for the parts' pictures, empty; every part is kept as it is.
bool changeFromVersion3(sqlite3* db) {
  // The columns repeat those of thumbnails in kSchema, so an upgraded file and a new one answer
  // the same queries. The same holds for failures in the next step.
  return exec(db,
              "CREATE TABLE thumbnails (part_id INTEGER PRIMARY KEY REFERENCES parts(id), "
              "png BLOB NOT NULL)");
}

// Schema 4 to 5: a record of the files that could not be described, empty.
bool changeFromVersion4(sqlite3* db) {
  return exec(db,
              "CREATE TABLE failures (hash TEXT PRIMARY KEY, reason TEXT NOT NULL) WITHOUT ROWID");
}

// Schema 5 to 6: the tables of files described solid by solid, empty; every part is kept.
bool changeFromVersion5(sqlite3* db) {
  const std::string schema = kSchema;
  // The tables are taken from kSchema's own text rather than written twice. The check for npos
  // comes before substr, which would throw on it, and makes a renamed marker fail the upgrade
  // instead.
  const std::size_t from = schema.find("CREATE TABLE solid_files");
  return from != std::string::npos && exec(db, schema.substr(from).c_str());
}

// A stamp of the vectors' state, changed by the database itself whenever a vector row is added,
// changed or removed, or a part's specification changes (by any writer, this one or an older
// one), so that a copy of the vectors made at one stamp is known to be stale at any other. Random
// rather than counted: an index made again from nothing, or restored from a copy, never meets a
// stamp of its past.
constexpr const char* kVectorStamp = R"sql(
CREATE TABLE IF NOT EXISTS vector_stamp (stamp BLOB NOT NULL);
INSERT INTO vector_stamp SELECT randomblob(16) WHERE NOT EXISTS (SELECT 1 FROM vector_stamp);
CREATE TRIGGER IF NOT EXISTS vectors_inserted AFTER INSERT ON vectors
  BEGIN UPDATE vector_stamp SET stamp = randomblob(16); END;
CREATE TRIGGER IF NOT EXISTS vectors_updated AFTER UPDATE ON vectors
  BEGIN UPDATE vector_stamp SET stamp = randomblob(16); END;
CREATE TRIGGER IF NOT EXISTS vectors_deleted AFTER DELETE ON vectors
  BEGIN UPDATE vector_stamp SET stamp = randomblob(16); END;
CREATE TRIGGER IF NOT EXISTS parts_described AFTER UPDATE OF specs_version, code ON parts
  BEGIN UPDATE vector_stamp SET stamp = randomblob(16); END;
)sql";

// The SQLite codes of a read-only connection that cannot set up the shared memory of a WAL
// database (no write access to its folder, or the -shm file not writable).
bool cannotReadInPlace(int code) {
  // An extended code carries its primary code in the low byte. SQLITE_READONLY_CANTINIT, for
  // example, is 1288, and 1288 & 0xFF gives 8, which is SQLITE_READONLY.
  int primary = code & 0xFF;
  return primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_IOERR;
}

// "file:" URI of path with immutable=1: SQLite then takes no locks and needs no -wal or -shm
// file, for an index on read-only storage.
std::string immutableUri(const std::string& path) {
  std::string uri = "file:";
  // The bytes are read as unsigned so that those from 0x80 up compare as large values and print as
  // two hex digits. As negative chars they would be sign-extended and overflow the four-byte
  // buffer's room.
  for (unsigned char c : path) {
    // A percent sign, question mark or hash has a meaning of its own in a URI and would cut or
    // change the path. A blank is 0x20 and passes unchanged: "/a b#1.db" becomes "file:/a
    // b%231.db?immutable=1".
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

// Takes over the connection, which the destructor closes. open wraps the handle as soon as it has
// one, so its early returns need no closing code.
SignatureIndex::SignatureIndex(sqlite3* db) : db_(db) {}

SignatureIndex::~SignatureIndex() {
  // The statements go before the connection, as sqlite3_close refuses to close one that still has
  // unfinalized statements. A reader has prepared none of these six.
  for (sqlite3_stmt* s : {begin_, commit_, rollback_, insertPart_, insertEntry_, insertVector_}) {
    sqlite3_finalize(s);
  }
  sqlite3_close(db_);
}

// SQLite keeps just the message of the latest call on the connection. Callers therefore read it
// before they run a rollback, which would replace it.
std::string SignatureIndex::lastError() const {
  return sqlite3_errmsg(db_);
}

// The handle is written through the reference, into a member or a local Statement, whose owner
// finalizes it. The tables named in sql must exist by now, since SQLite checks them while
// preparing.
bool SignatureIndex::prepare(sqlite3_stmt*& statement, const char* sql, std::string& error) {
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    error = lastError();
    return false;
  }
  return true;
}

// Returns null with error set on failure. The order is fixed: connect and read the version, create
// or refuse an empty file, upgrade, record which tables exist, and only then set up the writer's
// journal and prepared statements. Since error can keep the text of a reader's first attempt after
// the second has worked, the returned pointer is what tells success.
std::unique_ptr<SignatureIndex> SignatureIndex::open(const std::string& path, bool writable,
                                                     std::string& error) {
  std::unique_ptr<SignatureIndex> index;
  sqlite3* db = nullptr;
  std::int64_t version = 0;
  std::int64_t tables = 0;
  // A reader tries the file in place first; where it cannot set up a WAL database's shared
  // memory (read-only storage), it reads the file as immutable.
  for (int attempt = 0; attempt < (writable ? 1 : 2); ++attempt) {
    // Closes the first attempt's connection before the second one opens the file.
    index.reset();
    db = nullptr;
    int flags = writable ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    std::string name = path;
    if (attempt == 1) {
      // Read as immutable, SQLite ignores the write-ahead log: the changes a writer committed
      // there but never merged into the file would be missing from every answer, unsaid.
      std::error_code ec;
      // With an error code passed in, a missing file is reported through ec rather than thrown. No
      // -wal file, or an empty one, means nothing is waiting to be merged and the immutable read
      // may go ahead.
      const auto logged = std::filesystem::file_size(path + "-wal", ec);
      if (!ec && logged > 0) {
        error = path +
                "-wal holds changes that cannot be read without write access to the "
                "index's folder (a writer stopped before merging them): open the index once "
                "where it can be written (any \"varnex index\" run on it merges them), or copy " +
                path + " and " + path + "-wal to writable storage";
        return nullptr;
      }
      // Without this flag SQLite may take the name as a plain path, and immutable=1 would have no
      // effect.
      flags |= SQLITE_OPEN_URI;
      name = immutableUri(path);
    }
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // sqlite3_open_v2 usually hands back a handle even when it fails, and that one must be closed
    // too, so the index takes it before the result is looked at.
    index.reset(new SignatureIndex(db));
    index->path_ = path;
    // SQLite opens lazily: a file that is not a database, or a WAL database whose shared memory
    // cannot be set up, tends to show itself at the first query below rather than here.
    if (rc != SQLITE_OK) {
      error = db ? sqlite3_errmsg(db) : "cannot open";
      return nullptr;
    }
    // In milliseconds: a statement that meets another connection's lock keeps trying for up to 10
    // seconds before it gives SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    // No memory mapping: a search reads the vectors' pages once, scattered among the entries'
    // pages, and mapping them (a fault per page, whole folios mapped around it, all unmapped at
    // close) cost more than the copies of plain reads.
    sqlite3_extended_result_codes(db, 1);

    // The statement is finalized when the lambda returns, so no read is left open on the
    // connection when the upgrade or the journal change comes.
    auto scalar = [&](const char* sql, std::int64_t& value) {
      Statement s;
      if (sqlite3_prepare_v2(db, sql, -1, &s.s, nullptr) != SQLITE_OK) return false;
      if (sqlite3_step(s.s) != SQLITE_ROW) return false;
      value = sqlite3_column_int64(s.s, 0);
      return true;
    };
    // These two numbers tell the cases apart: 0 and 0 is an empty database, 0 with tables belongs
    // to something else, and a version above 0 is taken as an index. They are also the first real
    // reads, so they decide whether the file can be used in place.
    if (scalar("PRAGMA user_version", version) &&
        scalar("SELECT count(*) FROM sqlite_master", tables)) {
      break;
    }
    error = index->lastError();
    // Only a reader's first attempt with one of the codes of cannotReadInPlace goes round again. A
    // writer, or a file that is damaged in another way, ends here with the first message.
    if (writable || attempt == 1 || !cannotReadInPlace(sqlite3_extended_errcode(db))) {
      return nullptr;
    }
  }
  // A writer also gets here when the path did not exist, because SQLITE_OPEN_CREATE has just made
  // an empty database of it.
  if (version == 0 && tables == 0) {
    if (!writable) {
      error = "not a varnex index (empty database)";
      return nullptr;
    }
    // Tables and version number are made in one transaction, so no other connection sees tables
    // under version 0, which would be refused below as a foreign database.
    std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema +
                         "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";COMMIT;";
    if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = index->lastError();
      // sqlite3_exec stops at the statement that failed, with BEGIN already done. The message is
      // read first because the rollback replaces it.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return nullptr;
    }
    version = kSchemaVersion;
  }
  if (version == 0) {
    error = "not a varnex index (the database holds other tables)";
    return nullptr;
  }
  // The queries in this class need the paths table and the specification columns, which these
  // versions lack, and a read-only connection cannot add them.
  if ((version == 1 || version == 2) && !writable) {
    error = "index schema version " + std::to_string(version) +
            (version == 1 ? " stores no specification with its parts"
                          : " stores one path per part and no mirror signatures") +
            ": run \"varnex index " + path + " PATH...\" once to upgrade it (its parts are kept" +
            (version == 1 ? " and described again)" : ")");
    return nullptr;
  }
  // A writer takes the file to the current schema a version at a step; a reader (which got here
  // with version 3 or later) reads it as it is.
  struct Step {
    int from;
    bool (*change)(sqlite3*);
  };
  // Must stay in ascending order, as one pass over the array makes the whole upgrade: a version 2
  // file skips the first step, then goes 2 to 3, 3 to 4, 4 to 5 and 5 to 6.
  static constexpr Step kSteps[] = {{1, changeFromVersion1},
                                    {2, changeFromVersion2},
                                    {3, changeFromVersion3},
                                    {4, changeFromVersion4},
                                    {5, changeFromVersion5}};
  // Five steps start from versions 1 to 5 and end at 6. Raising kSchemaVersion without adding its
  // step stops the build here.
  static_assert(std::size(kSteps) + 1 == kSchemaVersion);
  for (const Step& step : kSteps) {
    if (!writable || version != step.from) continue;
    // Every step commits on its own, so if one fails the file stays at the last version reached
    // and a later open goes on from there.
    if (!upgradeStep(db, step.from, step.change)) {
      error = "cannot upgrade the index from schema version " + std::to_string(step.from) + ": " +
              index->lastError();
      return nullptr;
    }
    version = step.from + 1;
  }
  // A reader takes versions 3 to 5 as they are: they have every part, only no pictures (3), no
  // record of failed files (3, 4) and no solids (3 to 5), which a reader then finds none of.
  index->hasThumbnails_ = version >= 4;
  index->hasSolids_ = version >= 6;
  // Must follow the two flags, which need the file's real version. For a reader of version 4 they
  // say pictures yes, solids no, and from here on the file counts as current.
  if (version >= 3 && version <= 5) version = kSchemaVersion;
  // A file from a later schema, say version 7, matches no step and is refused here, before the
  // writer setup below changes anything in it.
  if (version != kSchemaVersion) {
    error = "index schema version " + std::to_string(version) + " is not supported (this varnex " +
            "reads version " + std::to_string(kSchemaVersion) + ")";
    return nullptr;
  }
  // This block runs at every writable open. The stamp's statements do nothing where the table, its
  // row and the triggers are already there, so opening alone does not change an existing stamp.
  if (writable) {
    // Indexes made before the stamp existed get it on their first write; they keep the schema
    // version, as readers that do not know the stamp lose nothing.
    const std::string stamp = std::string("BEGIN IMMEDIATE;") + kVectorStamp + "COMMIT;";
    if (sqlite3_exec(db, stamp.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = index->lastError();
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return nullptr;
    }
    // WAL: a commit is one append, readers never see half a part, and a killed writer leaves a
    // readable file whose last commits are replayed on the next open.
    if (sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr,
                     nullptr, nullptr) != SQLITE_OK) {
      error = index->lastError();
      return nullptr;
    }
    // Prepared once and reused for each part. A set insertPart_ also serves as the mark of a
    // writable index, which the changing methods test first. Its ON CONFLICT clause lets add learn
    // from the number of changed rows whether the bytes were known.
    if (!index->prepare(index->begin_, "BEGIN IMMEDIATE", error) ||
        !index->prepare(index->commit_, "COMMIT", error) ||
        !index->prepare(index->rollback_, "ROLLBACK", error) ||
        !index->prepare(index->insertPart_,
                        "INSERT INTO parts (hash, triangles, result, specs_version, code) "
                        "VALUES (?, ?, ?, ?, ?) ON CONFLICT (hash) DO NOTHING",
                        error) ||
        !index->prepare(index->insertEntry_,
                        "INSERT INTO entries (part_id, position, key, value) VALUES (?, ?, ?, ?)",
                        error) ||
        !index->prepare(index->insertVector_,
                        "INSERT INTO vectors (part_id, signature, precondition, mirror) "
                        "VALUES (?, ?, ?, ?)",
                        error)) {
      return nullptr;
    }
  }
  return index;
}

// Runs inside the caller's transaction and leaves the rollback to it. The part must have no
// entries or vector yet, since the primary keys refuse a second set; replace deletes the old rows
// first.
bool SignatureIndex::writeContent(std::int64_t id, const PartSignature& part,
                                  const std::vector<float>& signature,
                                  const std::vector<float>& precondition,
                                  const std::vector<float>& mirror) {
  // Positions count from 1, so entries[0] is stored at position 1, and reading back in order of
  // position gives the list as it was.
  for (std::size_t i = 0; i < part.entries.size(); ++i) {
    if (sqlite3_bind_int64(insertEntry_, 1, id) != SQLITE_OK ||
        sqlite3_bind_int64(insertEntry_, 2, static_cast<std::int64_t>(i + 1)) != SQLITE_OK ||
        !bindText(insertEntry_, 3, part.entries[i].first) ||
        !bindText(insertEntry_, 4, part.entries[i].second) || !step(insertEntry_)) {
      return false;
    }
  }
  // Inserting this row also fires the vectors_inserted trigger, so the stamp changes in the same
  // transaction as the vector.
  return sqlite3_bind_int64(insertVector_, 1, id) == SQLITE_OK &&
         bindBlob(insertVector_, 2, toBlob(signature)) &&
         bindBlob(insertVector_, 3, toBlob(precondition)) &&
         bindBlob(insertVector_, 4, toBlob(mirror)) && step(insertVector_);
}

// The entries and vectors find their solids through the solids table, so they must go before its
// rows do. A part without solids passes too, as a DELETE that matches nothing still ends with
// SQLITE_DONE. The tables must exist, which holds for a writer after the upgrade.
bool SignatureIndex::dropSolids(std::int64_t id) {
  for (const char* sql :
       {"DELETE FROM solid_entries WHERE solid_id IN (SELECT id FROM solids WHERE part_id = ?)",
        "DELETE FROM solid_vectors WHERE solid_id IN (SELECT id FROM solids WHERE part_id = ?)",
        "DELETE FROM solids WHERE part_id = ?", "DELETE FROM solid_files WHERE part_id = ?"}) {
    Statement s;
    if (sqlite3_prepare_v2(db_, sql, -1, &s.s, nullptr) != SQLITE_OK ||
        sqlite3_bind_int64(s.s, 1, id) != SQLITE_OK || sqlite3_step(s.s) != SQLITE_DONE) {
      return false;
    }
  }
  return true;
}

// Removes the part's dependent rows first and its own row last, so no row refers to a missing part
// at any point. It opens no transaction: the caller must hold one, or a failure halfway would
// leave the part in pieces.
bool SignatureIndex::dropPart(std::int64_t id) {
  if (!dropSolids(id)) return false;
  for (const char* sql :
       {"DELETE FROM entries WHERE part_id = ?", "DELETE FROM vectors WHERE part_id = ?",
        "DELETE FROM thumbnails WHERE part_id = ?", "DELETE FROM paths WHERE part_id = ?",
        "DELETE FROM parts WHERE id = ?"}) {
    Statement s;
    if (sqlite3_prepare_v2(db_, sql, -1, &s.s, nullptr) != SQLITE_OK ||
        sqlite3_bind_int64(s.s, 1, id) != SQLITE_OK || sqlite3_step(s.s) != SQLITE_DONE) {
      return false;
    }
  }
  return true;
}

// True when the part still has a path or has been dropped; false means a database error, and the
// caller rolls back.
bool SignatureIndex::dropIfPathless(std::int64_t id) {
  Statement s;
  if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM paths WHERE part_id = ?", -1, &s.s, nullptr) !=
          SQLITE_OK ||
      sqlite3_bind_int64(s.s, 1, id) != SQLITE_OK || sqlite3_step(s.s) != SQLITE_ROW) {
    return false;
  }
  return sqlite3_column_int64(s.s, 0) > 0 || dropPart(id);
}

// Gives path to part id, whoever held it before, within the caller's transaction. If part 3 held
// /a.stl and part 8 claims it, the row then names 8, and 3 is dropped unless another path still
// leads to it.
bool SignatureIndex::claimPath(std::int64_t id, const std::string& path) {
  Statement holder;
  if (sqlite3_prepare_v2(db_, "SELECT part_id FROM paths WHERE path = ?", -1, &holder.s, nullptr) !=
          SQLITE_OK ||
      !bindText(holder.s, 1, path)) {
    return false;
  }
  int rc = sqlite3_step(holder.s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
  // Read before the upsert, which overwrites the old holder. 0 stands for no holder, as the ids
  // SQLite assigns start at 1.
  std::int64_t previous = rc == SQLITE_ROW ? sqlite3_column_int64(holder.s, 0) : 0;
  Statement upsert;
  // path is the table's primary key, so a path names one part at a time, and a second claim
  // changes the existing row instead of failing.
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO paths (path, part_id) VALUES (?, ?) ON CONFLICT (path) "
                         "DO UPDATE SET part_id = excluded.part_id",
                         -1, &upsert.s, nullptr) != SQLITE_OK ||
      !bindText(upsert.s, 1, path) || sqlite3_bind_int64(upsert.s, 2, id) != SQLITE_OK ||
      sqlite3_step(upsert.s) != SQLITE_DONE) {
    return false;
  }
  // Claiming a path the part already had changes nothing, and no other part needs a check then.
  return previous == 0 || previous == id || dropIfPathless(previous);
}

// Stores a part under the hash of its bytes, or just adds the path when that hash is known. In
// that case the stored entries and vectors stay as they are and the given ones are not written;
// replace is the way to change them.
SignatureIndex::AddResult SignatureIndex::add(const std::string& hash, const std::string& path,
                                              const PartSignature& part, int specsVersion,
                                              std::string& error) {
  if (!insertPart_) {
    error = "the index is open read-only";
    return AddResult::Failed;
  }
  std::vector<float> signature;
  std::vector<float> precondition;
  std::vector<float> mirror;
  std::int64_t triangles = 0;
  std::string code;
  // Done before the transaction, so a part that is refused here never takes the write lock, and
  // the error text comes from this call rather than from SQLite.
  if (!storedValues(part, signature, precondition, mirror, triangles, code, error)) {
    return AddResult::Failed;
  }

  if (!step(begin_)) {
    error = lastError();
    return AddResult::Failed;
  }
  // The message is taken before the rollback, whose own result would replace it.
  auto fail = [&] {
    error = lastError();
    step(rollback_);
    return AddResult::Failed;
  };
  if (!bindText(insertPart_, 1, hash) ||
      sqlite3_bind_int64(insertPart_, 2, triangles) != SQLITE_OK ||
      sqlite3_bind_int(insertPart_, 3, part.result) != SQLITE_OK ||
      sqlite3_bind_int(insertPart_, 4, specsVersion) != SQLITE_OK ||
      !bindText(insertPart_, 5, code) || !step(insertPart_)) {
    return fail();
  }
  // No changed row means that ON CONFLICT skipped the insert. sqlite3_last_insert_rowid would then
  // still give the id of some earlier insert, so the part is looked up by its hash.
  if (sqlite3_changes(db_) == 0) {
    // The same bytes under another path: the part gains the path.
    Statement known;
    if (sqlite3_prepare_v2(db_, "SELECT id FROM parts WHERE hash = ?", -1, &known.s, nullptr) !=
            SQLITE_OK ||
        !bindText(known.s, 1, hash) || sqlite3_step(known.s) != SQLITE_ROW) {
      return fail();
    }
    // Claiming the path may drop the part that held it until now, as when a file was changed back
    // to bytes the index already has. Both happen in this one commit.
    if (!claimPath(sqlite3_column_int64(known.s, 0), path) || !step(commit_)) return fail();
    return AddResult::AlreadyIndexed;
  }
  // parts.id is an INTEGER PRIMARY KEY, hence the rowid that SQLite has just assigned.
  std::int64_t id = sqlite3_last_insert_rowid(db_);
  if (!writeContent(id, part, signature, precondition, mirror)) return fail();
  // When a file at this path has changed, its former part loses the path here and goes if it has
  // no other. Readers see the old part or the new one, not a moment with neither.
  if (!claimPath(id, path)) return fail();
  if (!step(commit_)) return fail();
  return AddResult::Added;
}

// Writes a new description over an existing part. The id, hash, paths and picture stay, while the
// entries and vectors are rewritten and the solids are removed, so setSolids has to run again for
// a file described solid by solid.
bool SignatureIndex::replace(std::int64_t id, const PartSignature& part, int specsVersion,
                             std::string& error) {
  if (!insertPart_) {
    error = "the index is open read-only";
    return false;
  }
  std::vector<float> signature;
  std::vector<float> precondition;
  std::vector<float> mirror;
  std::int64_t triangles = 0;
  std::string code;
  if (!storedValues(part, signature, precondition, mirror, triangles, code, error)) return false;
  Statement update;
  Statement dropEntries;
  Statement dropVector;
  // Prepared before the transaction starts, so a failure here needs no rollback and prepare has
  // already set the error.
  if (!prepare(update.s,
               "UPDATE parts SET triangles = ?, result = ?, specs_version = ?, code = ? "
               "WHERE id = ?",
               error) ||
      !prepare(dropEntries.s, "DELETE FROM entries WHERE part_id = ?", error) ||
      !prepare(dropVector.s, "DELETE FROM vectors WHERE part_id = ?", error)) {
    return false;
  }
  if (!step(begin_)) {
    error = lastError();
    return false;
  }
  auto fail = [&] {
    error = lastError();
    step(rollback_);
    return false;
  };
  if (sqlite3_bind_int64(update.s, 1, triangles) != SQLITE_OK ||
      sqlite3_bind_int(update.s, 2, part.result) != SQLITE_OK ||
      sqlite3_bind_int(update.s, 3, specsVersion) != SQLITE_OK || !bindText(update.s, 4, code) ||
      sqlite3_bind_int64(update.s, 5, id) != SQLITE_OK || !step(update.s)) {
    return fail();
  }
  // SQLite counts the rows an UPDATE matches even if the values stay equal, and leaves out those
  // changed by the parts_described trigger. So 0 means that no part has this id.
  if (sqlite3_changes(db_) == 0) {
    // The message is our own here, not SQLite's, so it can be set after the rollback.
    step(rollback_);
    error = "no part " + std::to_string(id);
    return false;
  }
  // Solids described otherwise are not comparable with the part's new signature's kind.
  if (sqlite3_bind_int64(dropEntries.s, 1, id) != SQLITE_OK || !step(dropEntries.s) ||
      sqlite3_bind_int64(dropVector.s, 1, id) != SQLITE_OK || !step(dropVector.s) ||
      !dropSolids(id) || !writeContent(id, part, signature, precondition, mirror) ||
      !step(commit_)) {
    return fail();
  }
  return true;
}

// Removes a part with its solids, entries, vector, picture and paths. An id that names no part is
// not an error: the deletes match nothing and the result is true.
bool SignatureIndex::remove(std::int64_t id, std::string& error) {
  if (!insertPart_) {
    error = "the index is open read-only";
    return false;
  }
  if (!step(begin_)) {
    error = lastError();
    return false;
  }
  if (!dropPart(id) || !step(commit_)) {
    error = lastError();
    step(rollback_);
    return false;
  }
  return true;
}

// Failed is a database error, Gone means there is no such part, and Done means the path now leads
// to it, taken from another part if one had it.
IndexStore::PathChange SignatureIndex::addPath(std::int64_t id, const std::string& path,
                                               std::string& error) {
  bool gone = false;
  const bool ok = changePaths(error, [&] {
    // Checked inside the write transaction: another writer may have removed the part since it
    // was read, and a path of no part would be lost to every reader.
    Statement part;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM parts WHERE id = ?", -1, &part.s, nullptr) !=
            SQLITE_OK ||
        sqlite3_bind_int64(part.s, 1, id) != SQLITE_OK) {
      return false;
    }
    const int rc = sqlite3_step(part.s);
    // Returning true lets changePaths commit a transaction that changed nothing; false would roll
    // back and report a database error. The gone flag carries the difference out of the lambda.
    if (rc == SQLITE_DONE) {
      gone = true;
      return true;
    }
    return rc == SQLITE_ROW && claimPath(id, path);
  });
  // Failure is tested first, because the commit may still fail after gone has been set.
  return !ok ? PathChange::Failed : gone ? PathChange::Gone : PathChange::Done;
}

// Hands the path's part over from one path to the other without touching its content. If another
// part held the new path, it loses it, and goes when it was that part's last.
IndexStore::PathChange SignatureIndex::movePath(const std::string& from, const std::string& to,
                                                std::string& error) {
  bool gone = false;
  const bool ok = changePaths(error, [&] {
    Statement holder;
    if (sqlite3_prepare_v2(db_, "SELECT part_id FROM paths WHERE path = ?", -1, &holder.s,
                           nullptr) != SQLITE_OK ||
        !bindText(holder.s, 1, from)) {
      return false;
    }
    if (sqlite3_step(holder.s) != SQLITE_ROW) {
      gone = true;  // nothing to move
      return true;
    }
    std::int64_t id = sqlite3_column_int64(holder.s, 0);
    Statement drop;
    // The old row is deleted before the new path is claimed. With from equal to to, the other
    // order would claim the path and then delete it, and the part would be lost. By the last check
    // the part has its new path, so it stays.
    return sqlite3_prepare_v2(db_, "DELETE FROM paths WHERE path = ?", -1, &drop.s, nullptr) ==
               SQLITE_OK &&
           bindText(drop.s, 1, from) && sqlite3_step(drop.s) == SQLITE_DONE && claimPath(id, to) &&
           dropIfPathless(id);
  });
  return !ok ? PathChange::Failed : gone ? PathChange::Gone : PathChange::Done;
}

// Also drops the part when this was its last path. A path the index does not hold counts as
// removed.
bool SignatureIndex::removePath(const std::string& path, std::string& error) {
  return changePaths(error, [&] {
    Statement holder;
    if (sqlite3_prepare_v2(db_, "SELECT part_id FROM paths WHERE path = ?", -1, &holder.s,
                           nullptr) != SQLITE_OK ||
        !bindText(holder.s, 1, path)) {
      return false;
    }
    if (sqlite3_step(holder.s) != SQLITE_ROW) return true;
    std::int64_t id = sqlite3_column_int64(holder.s, 0);
    Statement drop;
    return sqlite3_prepare_v2(db_, "DELETE FROM paths WHERE path = ?", -1, &drop.s, nullptr) ==
               SQLITE_OK &&
           bindText(drop.s, 1, path) && sqlite3_step(drop.s) == SQLITE_DONE && dropIfPathless(id);
  });
}

// The callback gets no argument: it reads the current row from the statement it captured and must
// not step or reset it. On an error the rows already delivered stay with the caller, so an output
// list may be partly filled when this returns false.
bool SignatureIndex::eachRow(sqlite3_stmt* statement, const std::function<void()>& row,
                             std::string& error) {
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) row();
  if (rc != SQLITE_DONE) {
    error = lastError();
    return false;
  }
  return true;
}

// The frame for path changes: begin, change, commit, and a rollback if either of the last two
// fails. change reports a database error by returning false, and must not begin a transaction
// itself, since SQLite does not nest them.
bool SignatureIndex::changePaths(std::string& error, const std::function<bool()>& change) {
  if (!insertPart_) {
    error = "the index is open read-only";
    return false;
  }
  if (!step(begin_)) {
    error = lastError();
    return false;
  }
  if (!change() || !step(commit_)) {
    error = lastError();
    step(rollback_);
    return false;
  }
  return true;
}

// One row per path, so a part with three paths comes three times with the same id and hash. The
// order is SQLite's plain byte order of the paths.
bool SignatureIndex::paths(std::vector<StoredPath>& out, std::string& error) {
  out.clear();
  Statement s;
  if (!prepare(s.s,
               "SELECT x.path, x.part_id, p.hash FROM paths x JOIN parts p ON p.id = x.part_id "
               "ORDER BY x.path",
               error)) {
    return false;
  }
  return eachRow(
      s.s,
      [&] {
        out.push_back({columnText(s.s, 0), sqlite3_column_int64(s.s, 1), columnText(s.s, 2)});
      },
      error);
}

// An id without paths, or without a part, gives an empty list and true.
bool SignatureIndex::pathsOf(std::int64_t id, std::vector<std::string>& out, std::string& error) {
  out.clear();
  Statement s;
  if (!prepare(s.s, "SELECT path FROM paths WHERE part_id = ? ORDER BY path", error)) {
    return false;
  }
  sqlite3_bind_int64(s.s, 1, id);
  return eachRow(
      s.s, [&] { out.push_back(columnText(s.s, 0)); }, error);
}

// Counts the parts per pair of version and code. Five parts of version 2 with one code and one
// part of version 0 without a code give two results, the version 0 one first.
bool SignatureIndex::specifications(std::vector<SpecificationCount>& out, std::string& error) {
  out.clear();
  Statement s;
  if (!prepare(s.s,
               "SELECT specs_version, code, count(*) FROM parts GROUP BY specs_version, code "
               "ORDER BY specs_version, code",
               error)) {
    return false;
  }
  return eachRow(
      s.s,
      [&] {
        out.push_back(
            {{sqlite3_column_int(s.s, 0), columnText(s.s, 1)}, sqlite3_column_int64(s.s, 2)});
      },
      error);
}

// Lists the parts whose version or code differs from current. With current at version 3 and code
// X, a part of version 3 and code Y is listed, as is one of version 0 and code X; only the one
// matching in both is left out.
bool SignatureIndex::partsNotDescribedWith(const SpecificationId& current,
                                           std::vector<StoredPart>& out, std::string& error) {
  out.clear();
  Statement s;
  // In the inner query, id means parts.id, as paths has no such column. A part with several paths
  // is shown by the first in order, and one without any by an empty text.
  if (!prepare(s.s,
               "SELECT id, hash, coalesce((SELECT min(path) FROM paths WHERE part_id = id), ''), "
               "specs_version, code FROM parts WHERE NOT (specs_version = ? AND code = ?) "
               "ORDER BY id",
               error)) {
    return false;
  }
  if (sqlite3_bind_int(s.s, 1, current.version) != SQLITE_OK || !bindText(s.s, 2, current.code)) {
    error = lastError();
    return false;
  }
  return eachRow(
      s.s,
      [&] {
        out.push_back({sqlite3_column_int64(s.s, 0),
                       columnText(s.s, 1),
                       columnText(s.s, 2),
                       {sqlite3_column_int(s.s, 3), columnText(s.s, 4)}});
      },
      error);
}

// Adds to out without clearing it, so hashes the caller put there before remain. failures,
// hashesWithoutThumbnail and hashesWithSolids do the same.
bool SignatureIndex::hashes(std::unordered_set<std::string>& out, std::string& error) {
  Statement s;
  if (!prepare(s.s, "SELECT hash FROM parts", error)) return false;
  return eachRow(
      s.s,
      [&] {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.s, 0));
        out.emplace(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s.s, 0)));
      },
      error);
}

// -1 means failure, with error set; an empty index gives 0.
std::int64_t SignatureIndex::count(std::string& error) {
  Statement s;
  if (!prepare(s.s, "SELECT count(*) FROM parts", error)) return -1;
  if (sqlite3_step(s.s) != SQLITE_ROW) {
    error = lastError();
    return -1;
  }
  return sqlite3_column_int64(s.s, 0);
}

// Reads the vectors of the files, or of their solids, in ascending order of id. A first query
// counts the rows of the wanted length so the arrays can be sized, and a second passes each row to
// the row check, which fills out.
bool SignatureIndex::loadVectors(std::size_t dimension, IndexVectors& out, std::string& error,
                                 bool withMirrors, VectorRows kind) {
  out = IndexVectors{};
  out.dimension = dimension;
  // A file older than the solids' tables gives an empty result, as does one that merely holds no
  // solids. Querying the missing table would be an error instead.
  if (kind == VectorRows::Solids && !hasSolids_) return true;
  // The solids' rows are checked exactly as the files' are.
  const std::string table = kind == VectorRows::Solids ? "solid_vectors" : "vectors";
  // Table and column names cannot be bound as parameters. Both come from fixed texts here, so
  // nothing from the caller enters the SQL.
  const std::string key = kind == VectorRows::Solids ? "solid_id" : "part_id";
  // A float32 takes 4 bytes: dimension 512 looks for signatures of 2048 bytes.
  const auto signatureBytes = static_cast<std::int64_t>(dimension * 4);
  // Only the rows the file holds size the arrays (SQLite gives a blob's length without reading
  // it), whatever its ids claim.
  std::size_t rowCount = 0;
  {
    Statement count;
    const std::string sql = "SELECT count(*) FROM " + table + " WHERE length(signature) = ?";
    if (!prepare(count.s, sql.c_str(), error)) {
      return false;
    }
    sqlite3_bind_int64(count.s, 1, signatureBytes);
    if (sqlite3_step(count.s) != SQLITE_ROW) {
      error = lastError();
      return false;
    }
    rowCount =
        static_cast<std::size_t>(std::max<std::int64_t>(0, sqlite3_column_int64(count.s, 0)));
  }
  // With dimension 0 there is no vector length to reserve room for.
  if (dimension == 0) rowCount = 0;
  // rowCount covers just the rows of the wanted length, while the query below selects every row,
  // so the check also gets to see those of other lengths.
  detail::VectorRowCheck check(dimension, withMirrors, rowCount, out);

  Statement rows;
  // Without mirrors the query asks only for the mirror's length, which spares reading the blob.
  // Column 3 is then a number instead of a blob, which is why its size is read in two ways below.
  const std::string rowsSql = "SELECT " + key + ", signature, precondition, " +
                              (withMirrors ? "mirror" : "length(mirror)") + " FROM " + table +
                              " ORDER BY " + key;
  if (!prepare(rows.s, rowsSql.c_str(), error)) {
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW) {
    // Each blob's pointer before its length, as SQLite asks.
    const void* signature = sqlite3_column_blob(rows.s, 1);
    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(rows.s, 1));
    const void* mirror = withMirrors ? sqlite3_column_blob(rows.s, 3) : nullptr;
    // A missing mirror gives 0 either way: sqlite3_column_bytes is 0 for NULL, and the length of
    // NULL is NULL, which reads as 0.
    const auto mirrorBytes = static_cast<std::size_t>(
        withMirrors ? sqlite3_column_bytes(rows.s, 3) : sqlite3_column_int64(rows.s, 3));
    const void* precondition = sqlite3_column_blob(rows.s, 2);
    const auto preconditionBytes = static_cast<std::size_t>(sqlite3_column_bytes(rows.s, 2));
    // SQLite keeps the three pointers valid only until the next sqlite3_step, so the check has to
    // finish with the bytes during this call.
    check.add(sqlite3_column_int64(rows.s, 0), signature, bytes, mirror, mirrorBytes, precondition,
              preconditionBytes);
  }
  if (rc != SQLITE_DONE) {
    error = lastError();
    return false;
  }
  // Reached only when the rows were read to their end; after a read error the result stays
  // unfinished and the caller gets false.
  check.finish();
  return true;
}

// True with an empty stamp means the state is not known, not that it is unchanged: the table is
// absent, or does not hold exactly one blob. False is kept for database errors.
bool SignatureIndex::vectorStamp(std::string& stamp, std::string& error) {
  stamp.clear();
  Statement s;
  // A reader may open an index that got no stamp table yet. Looking it up first keeps that case
  // apart from a real error in reading the stamp.
  if (!prepare(s.s,
               "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'vector_stamp'",
               error)) {
    return false;
  }
  if (sqlite3_step(s.s) != SQLITE_ROW) {
    error = lastError();
    return false;
  }
  if (sqlite3_column_int64(s.s, 0) == 0) return true;
  Statement read;
  if (!prepare(read.s, "SELECT stamp FROM vector_stamp", error)) return false;
  int rc = sqlite3_step(read.s);
  if (rc == SQLITE_ROW && sqlite3_column_type(read.s, 0) == SQLITE_BLOB) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(read.s, 0));
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(read.s, 0));
    if (bytes) stamp.assign(bytes, n);
    // More than one row: not a stamp this index keeps.
    if (sqlite3_step(read.s) != SQLITE_DONE) stamp.clear();
    return true;
  }
  // A row whose value is not a blob is no error either; it falls through to the end with the stamp
  // still empty.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    error = lastError();
    return false;
  }
  return true;
}

// Finds the vector length that occurs most often, counted in floats; the smaller wins a tie. Ten
// signatures of 2048 bytes and three of 1024 give 512. Lengths that are not a multiple of 4 are
// left out, and without a usable vector the result is 0 and true.
bool SignatureIndex::commonDimension(std::size_t& dimension, std::string& error) {
  dimension = 0;
  Statement s;
  if (!prepare(s.s,
               "SELECT length(signature) / 4 AS n FROM vectors "
               "WHERE length(signature) > 0 AND length(signature) % 4 = 0 GROUP BY n "
               "ORDER BY count(*) DESC, n LIMIT 1",
               error)) {
    return false;
  }
  int rc = sqlite3_step(s.s);
  if (rc == SQLITE_ROW) dimension = static_cast<std::size_t>(sqlite3_column_int64(s.s, 0));
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    error = lastError();
    return false;
  }
  return true;
}

// For problems found among the files' vectors, where the id is a part's; describeSolid does the
// same for solids. A failed path lookup changes the text to "no path" and its own error is
// discarded, so the reason still gets reported.
std::string SignatureIndex::describe(const IndexVectors::Problem& problem) {
  std::string path;
  std::string error;
  if (!pathOf(problem.id, path, error)) path = "no path";
  return "part " + std::to_string(problem.id) + " (" + path + "): " + problem.reason;
}

bool SignatureIndex::pathOf(std::int64_t id, std::string& path, std::string& error) {
  Statement s;
  // min() without GROUP BY gives one row with NULL even when nothing matches. HAVING removes that
  // row, so a part without a path ends in SQLITE_DONE and is told apart from one that has a path.
  if (!prepare(s.s, "SELECT min(path) FROM paths WHERE part_id = ? HAVING count(*) > 0", error)) {
    return false;
  }
  sqlite3_bind_int64(s.s, 1, id);
  int rc = sqlite3_step(s.s);
  if (rc != SQLITE_ROW) {
    error = rc == SQLITE_DONE ? "no part " + std::to_string(id) : lastError();
    return false;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.s, 0));
  path.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s.s, 0)));
  return true;
}

// Fills only the entries of part, in their stored order; its other fields keep what the caller had
// in them. An unknown id gives no entries and true.
bool SignatureIndex::entriesOf(std::int64_t id, PartSignature& part, std::string& error) {
  Statement s;
  if (!prepare(s.s, "SELECT key, value FROM entries WHERE part_id = ? ORDER BY position", error)) {
    return false;
  }
  sqlite3_bind_int64(s.s, 1, id);
  part.entries.clear();
  int rc;
  auto column = [&](int c) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.s, c));
    return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s.s, c)));
  };
  while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) part.entries.emplace_back(column(0), column(1));
  if (rc != SQLITE_DONE) {
    error = lastError();
    return false;
  }
  return true;
}

// The picture goes to the part with this hash and replaces an earlier one. If no part has the
// hash, the SELECT yields no row, nothing is stored, and the result is still true.
bool SignatureIndex::setThumbnail(const std::string& hash, const std::vector<unsigned char>& png,
                                  std::string& error) {
  if (!insertPart_) {
    error = "the index is open read-only";
    return false;
  }
  Statement s;
  // One statement is a transaction of its own, so begin_ and commit_ are not needed, and the part
  // cannot vanish between finding its id and storing the picture.
  if (!prepare(s.s,
               "INSERT OR REPLACE INTO thumbnails (part_id, png) "
               "SELECT id, ? FROM parts WHERE hash = ?",
               error)) {
    return false;
  }
  if (sqlite3_bind_blob(s.s, 1, png.data(), static_cast<int>(png.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK ||
      !bindText(s.s, 2, hash) || sqlite3_step(s.s) != SQLITE_DONE) {
    error = lastError();
    return false;
  }
  return true;
}

bool SignatureIndex::failures(std::unordered_map<std::string, std::string>& out,
                              std::string& error) {
  Statement s;
  if (!prepare(s.s, "SELECT hash, reason FROM failures", error)) return false;
  return eachRow(
      s.s, [&] { out[columnText(s.s, 0)] = columnText(s.s, 1); }, error);
}

// A reason records the failure or replaces the one stored for these bytes. A null pointer deletes
// the record, and it is no error if there was none.
bool SignatureIndex::setFailure(const std::string& hash, const std::string* reason,
                                std::string& error) {
  if (!insertPart_) {
    error = "the index is open read-only";
    return false;
  }
  Statement s;
  if (!prepare(s.s,
               reason ? "INSERT OR REPLACE INTO failures (hash, reason) VALUES (?, ?)"
                      : "DELETE FROM failures WHERE hash = ?",
               error)) {
    return false;
  }
  // The DELETE has a single parameter, and binding a second one to it would give SQLITE_RANGE, so
  // the reason is bound only when there is one.
  if (!bindText(s.s, 1, hash) || (reason && !bindText(s.s, 2, *reason)) ||
      sqlite3_step(s.s) != SQLITE_DONE) {
    error = lastError();
    return false;
  }
  return true;
}

bool SignatureIndex::hashesWithoutThumbnail(std::unordered_set<std::string>& out,
                                            std::string& error) {
  // A file from before the pictures' table has no picture for any part, so all its hashes belong
  // in the answer.
  if (!hasThumbnails_) return hashes(out, error);
  Statement s;
  if (!prepare(s.s, "SELECT hash FROM parts WHERE id NOT IN (SELECT part_id FROM thumbnails)",
               error)) {
    return false;
  }
  return eachRow(
      s.s, [&] { out.insert(columnText(s.s, 0)); }, error);
}

// An empty png with true means that the part has no picture, or that the file is too old to hold
// pictures.
bool SignatureIndex::thumbnailOf(std::int64_t id, std::vector<unsigned char>& png,
                                 std::string& error) {
  png.clear();
  if (!hasThumbnails_) return true;
  Statement s;
  if (!prepare(s.s, "SELECT png FROM thumbnails WHERE part_id = ?", error)) return false;
  sqlite3_bind_int64(s.s, 1, id);
  int rc = sqlite3_step(s.s);
  if (rc == SQLITE_ROW) {
    // The pointer is taken before the length, and the bytes are copied out here because they
    // belong to the statement, which ends with this method.
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(s.s, 0));
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s.s, 0));
    if (bytes) png.assign(bytes, bytes + n);
    return true;
  }
  if (rc != SQLITE_DONE) {
    error = lastError();
    return false;
  }
  return true;
}

// Replaces the solids of the part with this hash by the given list, in one transaction. The part
// must have been added before. replace removes the solids again, so this comes after it, not
// before.
bool SignatureIndex::setSolids(const std::string& hash, const std::vector<SolidSignature>& solids,
                               std::string& error) {
  if (!insertPart_) {
    error = "the index is open read-only";
    return false;
  }
  std::vector<SolidVectors> values;
  // Done before the transaction, as in add. values runs parallel to solids: values[i] holds the
  // vectors of solids[i], which the last insert of the loop relies on.
  if (!storedSolidValues(solids, values, error)) return false;
  Statement part;
  Statement file;
  Statement solid;
  Statement entry;
  Statement vector;
  if (!prepare(part.s, "SELECT id FROM parts WHERE hash = ?", error) ||
      !prepare(file.s, "INSERT OR REPLACE INTO solid_files (part_id, solids) VALUES (?, ?)",
               error) ||
      !prepare(solid.s,
               "INSERT INTO solids (part_id, position, name, placements) VALUES (?, ?, ?, ?)",
               error) ||
      !prepare(entry.s,
               "INSERT INTO solid_entries (solid_id, position, key, value) VALUES (?, ?, ?, ?)",
               error) ||
      !prepare(vector.s,
               "INSERT INTO solid_vectors (solid_id, signature, precondition, mirror) "
               "VALUES (?, ?, ?, ?)",
               error)) {
    return false;
  }
  if (!step(begin_)) {
    error = lastError();
    return false;
  }
  auto fail = [&] {
    error = lastError();
    step(rollback_);
    return false;
  };
  if (!bindText(part.s, 1, hash)) return fail();
  // Stepped directly, because step would reset the statement and lose the id before it can be
  // read.
  const int found = sqlite3_step(part.s);
  if (found == SQLITE_DONE) {
    step(rollback_);
    error = "no part of these bytes in the index";
    return false;
  }
  if (found != SQLITE_ROW) return fail();
  const std::int64_t id = sqlite3_column_int64(part.s, 0);
  // The earlier solids go first, since the new ones use the same positions and UNIQUE (part_id,
  // position) would refuse them. The row in solid_files is what hashesWithSolids looks for.
  if (!dropSolids(id) || sqlite3_bind_int64(file.s, 1, id) != SQLITE_OK ||
      sqlite3_bind_int64(file.s, 2, static_cast<std::int64_t>(solids.size())) != SQLITE_OK ||
      !step(file.s)) {
    return fail();
  }
  for (std::size_t i = 0; i < solids.size(); ++i) {
    // An instance takes 12 float64 of 8 bytes, so 96 bytes, and a solid placed twice stores 192. A
    // solid without placements would bind NULL here, which the column refuses, and the whole call
    // would be rolled back.
    if (sqlite3_bind_int64(solid.s, 1, id) != SQLITE_OK ||
        sqlite3_bind_int64(solid.s, 2, static_cast<std::int64_t>(i + 1)) != SQLITE_OK ||
        !bindText(solid.s, 3, solids[i].name) ||
        !bindBlob(solid.s, 4, placementsBlob(solids[i].placements)) || !step(solid.s)) {
      return fail();
    }
    // Read right after the solid's own insert, as the rows below refer to their solid by this id.
    const std::int64_t solidId = sqlite3_last_insert_rowid(db_);
    const auto& entries = solids[i].signature.entries;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (sqlite3_bind_int64(entry.s, 1, solidId) != SQLITE_OK ||
          sqlite3_bind_int64(entry.s, 2, static_cast<std::int64_t>(e + 1)) != SQLITE_OK ||
          !bindText(entry.s, 3, entries[e].first) || !bindText(entry.s, 4, entries[e].second) ||
          !step(entry.s)) {
        return fail();
      }
    }
    if (sqlite3_bind_int64(vector.s, 1, solidId) != SQLITE_OK ||
        !bindBlob(vector.s, 2, toBlob(values[i].signature)) ||
        !bindBlob(vector.s, 3, toBlob(values[i].precondition)) ||
        !bindBlob(vector.s, 4, toBlob(values[i].mirror)) || !step(vector.s)) {
      return fail();
    }
  }
  if (!step(commit_)) return fail();
  return true;
}

// For a file without the solids' tables out is left untouched and the result is true, since no
// file in it was described that way.
bool SignatureIndex::hashesWithSolids(std::unordered_set<std::string>& out, std::string& error) {
  if (!hasSolids_) return true;
  Statement s;
  if (!prepare(s.s, "SELECT p.hash FROM solid_files f JOIN parts p ON p.id = f.part_id", error)) {
    return false;
  }
  return eachRow(
      s.s, [&] { out.insert(columnText(s.s, 0)); }, error);
}

// 0 also for a file too old to hold solids; -1 only for a failure, with error set.
std::int64_t SignatureIndex::solidCount(std::string& error) {
  if (!hasSolids_) return 0;
  Statement s;
  if (!prepare(s.s, "SELECT count(*) FROM solids", error)) return -1;
  if (sqlite3_step(s.s) != SQLITE_ROW) {
    error = lastError();
    return -1;
  }
  return sqlite3_column_int64(s.s, 0);
}

bool SignatureIndex::solidOf(std::int64_t id, StoredSolid& out, std::string& error) {
  Statement s;
  if (!hasSolids_ ||
      !prepare(s.s, "SELECT part_id, position, name, placements FROM solids WHERE id = ?", error)) {
    // prepare is not run when the tables are absent, so the message is set here. When prepare
    // itself failed it has already set its own, which must not be overwritten.
    if (!hasSolids_) error = "no solid " + std::to_string(id);
    return false;
  }
  sqlite3_bind_int64(s.s, 1, id);
  const int rc = sqlite3_step(s.s);
  if (rc != SQLITE_ROW) {
    error = rc == SQLITE_DONE ? "no solid " + std::to_string(id) : lastError();
    return false;
  }
  // Cleared only once the row is found, so an unknown id leaves out as it was. If the placements
  // are refused afterwards, the id, part, position and name are already filled in although the
  // result is false.
  out = StoredSolid{};
  out.id = id;
  out.partId = sqlite3_column_int64(s.s, 0);
  out.position = sqlite3_column_int64(s.s, 1);
  out.name = columnText(s.s, 2);
  // Not trusted: a blob that is not whole finite placements is refused.
  return detail::readPlacements(id, static_cast<const unsigned char*>(sqlite3_column_blob(s.s, 3)),
                                static_cast<std::size_t>(sqlite3_column_bytes(s.s, 3)),
                                out.placements, error);
}

// Like entriesOf, but for a solid's id. An older file or an unknown id gives an empty list and
// true.
bool SignatureIndex::solidEntriesOf(std::int64_t id, PartSignature& part, std::string& error) {
  part.entries.clear();
  if (!hasSolids_) return true;
  Statement s;
  if (!prepare(s.s, "SELECT key, value FROM solid_entries WHERE solid_id = ? ORDER BY position",
               error)) {
    return false;
  }
  sqlite3_bind_int64(s.s, 1, id);
  return eachRow(
      s.s, [&] { part.entries.emplace_back(columnText(s.s, 0), columnText(s.s, 1)); }, error);
}

bool SignatureIndex::solidsOf(std::int64_t partId, std::vector<StoredSolid>& out,
                              std::string& error) {
  out.clear();
  if (!hasSolids_) return true;
  // The ids are gathered first and the solids then read one by one through solidOf, so its checks
  // apply here too. One refused solid fails the whole call, with those before it left in out.
  std::vector<std::int64_t> ids;
  Statement s;
  if (!prepare(s.s, "SELECT id FROM solids WHERE part_id = ? ORDER BY position", error)) {
    return false;
  }
  sqlite3_bind_int64(s.s, 1, partId);
  if (!eachRow(
          s.s, [&] { ids.push_back(sqlite3_column_int64(s.s, 0)); }, error)) {
    return false;
  }
  for (std::int64_t id : ids) {
    StoredSolid solid;
    if (!solidOf(id, solid, error)) return false;
    out.push_back(std::move(solid));
  }
  return true;
}

// The id is a solid's, so the path takes two lookups: from the solid to its part, then from the
// part to its first path. If either finds nothing, the text says "no path" and the reason is still
// given.
std::string SignatureIndex::describeSolid(const IndexVectors::Problem& problem) {
  StoredSolid solid;
  std::string error;
  std::string where = "no path";
  std::string path;
  Statement s;
  // hasSolids_ is tested first because the table queried next may not exist. where changes only
  // after the whole chain has succeeded.
  if (hasSolids_ && prepare(s.s, "SELECT part_id FROM solids WHERE id = ?", error) &&
      sqlite3_bind_int64(s.s, 1, problem.id) == SQLITE_OK && sqlite3_step(s.s) == SQLITE_ROW &&
      pathOf(sqlite3_column_int64(s.s, 0), path, error)) {
    where = path;
  }
  return "solid " + std::to_string(problem.id) + " (" + where + "): " + problem.reason;
}

}  // namespace varnex::cli
