/*
 * Keeps an index of part signatures in a PostgreSQL database over one libpq connection. Every
 * statement but the row-by-row load of vectors goes through run, which sends the parameters, hands
 * back a binary result and notes the SQLSTATE of a failure. Changes are wrapped in transaction,
 * which reads that state to decide whether the work may run again. The small helpers that claim
 * paths and drop parts open no transaction themselves, so a change can combine them and still
 * succeed or fail as a whole. Open must succeed first, as it checks or makes the tables the other
 * methods rely on.
 */
#include "tools/parts/PostgresIndex.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tools/parts/detail/ConnectionText.h"
#include "tools/parts/detail/StoredRows.h"

namespace varnex::cli {

// The rows of one statement's result, in binary form.
class PostgresIndex::Rows {
 public:
  // Starts without a result: size and changed then give 0, while the column readers need a result
  // and a valid row.
  Rows() = default;
  // PQclear accepts null, so an object that never received a result needs no test.
  ~Rows() { PQclear(result_); }
  // A copy would clear the same result twice.
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  // Takes ownership of result and frees the one held before, so pointers obtained from bytes
  // earlier are no longer valid.
  void reset(PGresult* result) {
    PQclear(result_);
    result_ = result;
  }
  int size() const { return result_ ? PQntuples(result_) : 0; }
  bool null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  std::size_t length(int row, int column) const {
    return static_cast<std::size_t>(PQgetlength(result_, row, column));
  }
  // The pointer leads into the result and lasts only as long as it does. The bytes may contain
  // NUL, so they are to be read together with length.
  const unsigned char* bytes(int row, int column) const {
    return reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column));
  }
  // Built from the length, not up to a NUL, so that paths and entries keep all their bytes; a NULL
  // column gives an empty string.
  std::string text(int row, int column) const {
    return std::string(reinterpret_cast<const char*>(bytes(row, column)), length(row, column));
  }
  // An integer column (int2, int4 or int8, sent big-endian); 0 for NULL.
  std::int64_t integer(int row, int column) const {
    // The width comes from the result itself, so one reader serves an INTEGER column and a
    // count(*) alike. Any other width gives 0.
    const std::size_t n = length(row, column);
    if (null(row, column) || (n != 2 && n != 4 && n != 8)) return 0;
    const unsigned char* b = bytes(row, column);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
    // An int2 of -2 arrives as FF FE, which makes v 65534; setting the bits above the lowest 16
    // turns it back into -2. An int8 already fills v and is left out, as a shift by 64 bits is
    // undefined.
    if (n < 8 && (b[0] & 0x80) != 0) v |= ~std::uint64_t{0} << (8 * n);  // sign-extended
    return static_cast<std::int64_t>(v);
  }
  // Rows a command changed.
  std::int64_t changed() const {
    // libpq gives an empty string for a command that has no row count, which is read as 0.
    const char* n = result_ ? PQcmdTuples(result_) : nullptr;
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
  }

 private:
  PGresult* result_ = nullptr;
};

namespace {

using Value = PostgresIndex::Value;

// Text format: libpq reads the value up to its NUL and ignores the length, so this is for hashes
// and codes, while paths and names go through bytes.
Value text(const std::string& s) {
  return {s, false, false};
}
// Binary format: the length counts and the bytes reach a BYTEA column unescaped.
Value bytes(const std::string& s) {
  return {s, true, false};
}
// Sent as decimal digits with no type given, so the server takes the type from where the parameter
// stands and one helper serves INTEGER and BIGINT columns.
Value integer(std::int64_t v) {
  return {std::to_string(v), false, false};
}
// Empty vectors are stored as NULL, as the SQLite index stores them.
Value blob(const std::string& s) {
  // Only for columns that allow NULL, the precondition and mirror vectors; the required ones are
  // passed with bytes.
  return s.empty() ? Value{{}, true, true} : bytes(s);
}

// items as a one-dimensional bytea[] in the server's binary array form: dimensions, flags, the
// element type (bytea), the length and lower bound, then each element's length and bytes.
Value byteaArray(const std::vector<std::string>& items) {
  // The single item "ab" gives the words 1, 0, 17, 1, 1 and 2, each of four bytes, and then the
  // two bytes: 26 bytes in all.
  std::string out;
  auto put = [&](std::uint32_t v) {
    // Most significant byte first, the order the server reads on any machine.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  constexpr std::uint32_t kByteaType = 17;
  put(1);
  put(0);
  put(kByteaType);
  put(static_cast<std::uint32_t>(items.size()));
  put(1);
  for (const std::string& item : items) {
    put(static_cast<std::uint32_t>(item.size()));
    out += item;
  }
  return bytes(out);
}

// The keys and the values of entries, each as one array parameter.
std::pair<Value, Value> entryArrays(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  // Both arrays are filled in one pass and have equal length, so unnest pairs each key with its
  // own value. A key that occurs twice stays twice, as the tables key entries by position.
  std::vector<std::string> keys;
  std::vector<std::string> values;
  for (const auto& [key, value] : entries) {
    keys.push_back(key);
    values.push_back(value);
  }
  return {byteaArray(keys), byteaArray(values)};
}

// Every entry of a part (or solid) in one statement, numbered from 1 in order.
constexpr const char* kInsertEntries =
    "INSERT INTO entries (part_id, position, key, value) SELECT $1, n, key, value "
    "FROM unnest($2::bytea[], $3::bytea[]) WITH ORDINALITY AS e(key, value, n)";
// The solids' counterpart of kInsertEntries, with the same parameters in the same order: the
// owner's id, the keys, the values.
constexpr const char* kInsertSolidEntries =
    "INSERT INTO solid_entries (solid_id, position, key, value) SELECT $1, n, key, value "
    "FROM unnest($2::bytea[], $3::bytea[]) WITH ORDINALITY AS e(key, value, n)";

// Tables as in the SQLite index; paths, names and entries as bytes (a path is any bytes but
// NUL, not necessarily text of the database's encoding), compared in byte order.
constexpr const char* kSchema = R"sql(
CREATE TABLE varnex_schema (version INTEGER NOT NULL);
CREATE TABLE parts (
  id BIGSERIAL PRIMARY KEY,
  hash TEXT COLLATE "C" NOT NULL UNIQUE,
  triangles BIGINT NOT NULL,
  result INTEGER NOT NULL,
  specs_version INTEGER NOT NULL DEFAULT 0,
  code TEXT COLLATE "C" NOT NULL DEFAULT ''
);
CREATE TABLE paths (
  path BYTEA PRIMARY KEY,
  part_id BIGINT NOT NULL REFERENCES parts(id)
);
CREATE INDEX paths_of_part ON paths (part_id, path);
CREATE TABLE entries (
  part_id BIGINT NOT NULL REFERENCES parts(id),
  position INTEGER NOT NULL,
  key BYTEA NOT NULL,
  value BYTEA NOT NULL,
  PRIMARY KEY (part_id, position)
);
CREATE TABLE vectors (
  part_id BIGINT PRIMARY KEY REFERENCES parts(id),
  signature BYTEA NOT NULL,
  precondition BYTEA,
  mirror BYTEA
);
CREATE TABLE thumbnails (
  part_id BIGINT PRIMARY KEY REFERENCES parts(id),
  png BYTEA NOT NULL
);
CREATE TABLE failures (
  hash TEXT COLLATE "C" PRIMARY KEY,
  reason BYTEA NOT NULL
);
CREATE TABLE solid_files (
  part_id BIGINT PRIMARY KEY REFERENCES parts(id),
  solids INTEGER NOT NULL
);
CREATE TABLE solids (
  id BIGSERIAL PRIMARY KEY,
  part_id BIGINT NOT NULL REFERENCES parts(id),
  position INTEGER NOT NULL,
  name BYTEA NOT NULL,
  placements BYTEA NOT NULL,
  UNIQUE (part_id, position)
);
CREATE TABLE solid_entries (
  solid_id BIGINT NOT NULL REFERENCES solids(id),
  position INTEGER NOT NULL,
  key BYTEA NOT NULL,
  value BYTEA NOT NULL,
  PRIMARY KEY (solid_id, position)
);
CREATE TABLE solid_vectors (
  solid_id BIGINT PRIMARY KEY REFERENCES solids(id),
  signature BYTEA NOT NULL,
  precondition BYTEA,
  mirror BYTEA
);
)sql";

// Held while the tables are made, so that writers starting at once make them once. Taken
// before the transaction begins: a serializable transaction's snapshot would otherwise predate
// the tables that the writer it waited for made.
constexpr const char* kSchemaLock = "SELECT pg_advisory_lock(7361626579726976)";
// The lock belongs to the session, not to a transaction, so neither COMMIT nor ROLLBACK gives it
// back. The key must equal the one in kSchemaLock.
constexpr const char* kSchemaUnlock = "SELECT pg_advisory_unlock(7361626579726976)";

// Serialization failure and deadlock: the transaction lost a race and may simply run again.
bool retryable(const std::string& state) {
  return state == "40001" || state == "40P01";
}

// The waits between 60 attempts are 1, 2, 4, 8, 16 and 32 ms and then 53 times 64 ms, 3455 ms
// together, plus up to 6 ms each for the process id. A change that keeps colliding therefore waits
// somewhat under four seconds, besides the time its statements take, before it fails.
constexpr int kAttempts = 60;

// Replaces libpq's default, which prints the server's notices to stderr.
void ignoreNotice(void*, const char*) {}

}  // namespace

// Takes ownership of the connection, a failed or null one included, and does not look at its
// state. The connection text is kept because scrub needs it for every later message.
PostgresIndex::PostgresIndex(pg_conn* connection, std::string connectionText, std::string shown,
                             bool writable)
    : conn_(connection),
      connection_(std::move(connectionText)),
      shown_(std::move(shown)),
      writable_(writable) {}

// PQfinish also ends the session, and with it a session lock still held; null is allowed.
PostgresIndex::~PostgresIndex() {
  PQfinish(conn_);
}

// Every libpq message has to pass through here before it reaches a caller, as it may repeat parts
// of the connection text. The line break libpq puts at the end goes too, so that the message can
// be continued on the same line.
std::string PostgresIndex::scrub(const std::string& message) const {
  std::string out = detail::scrubbed(message, connection_);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::unique_ptr<PostgresIndex> PostgresIndex::open(const std::string& connection,
                                                   const std::string& shown, bool writable,
                                                   std::string& error) {
  PGconn* conn = PQconnectdb(connection.c_str());
  // Wrapped before the status is tested: libpq returns an object even for a failed connection, and
  // that must be finished as well. From here every early return closes it.
  std::unique_ptr<PostgresIndex> index(new PostgresIndex(conn, connection, shown, writable));
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
    error = "cannot connect to the PostgreSQL server: " +
            index->scrub(conn ? PQerrorMessage(conn) : "out of memory");
    return nullptr;
  }
  PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
  std::string why;
  // The read-only setting makes the server itself refuse writes to the tables, behind the check
  // that writable makes in each changing method.
  if (!index->run(
          writable ? "SET client_min_messages = warning" : "SET default_transaction_read_only = on",
          {}, why)) {
    error = why;
    return nullptr;
  }
  // to_regclass gives NULL for a missing table where a query of the table would fail, so absence
  // is an answer and not an error, and does not abort a transaction in progress. The boolean
  // arrives as one byte.
  auto present = [&](const char* table, bool& found) {
    Rows rows;
    if (!index->run("SELECT to_regclass($1) IS NOT NULL", {text(table)}, why, &rows) ||
        rows.size() != 1) {
      return false;
    }
    found = rows.length(0, 0) == 1 && rows.bytes(0, 0)[0] != 0;
    return true;
  };
  bool hasSchema = false;
  bool hasParts = false;
  if (!present("varnex_schema", hasSchema) || !present("parts", hasParts)) {
    error = why;
    return nullptr;
  }
  // Without the right to write, the tables cannot be made here. The presence of parts only selects
  // the message: a database with foreign tables, or one without ours.
  if (!hasSchema && !writable) {
    error = hasParts ? "not a varnex index (the database holds other tables)"
                     : "not a varnex index (the database holds no varnex tables): run \"varnex "
                       "index DATABASE PATH...\" to make one";
    return nullptr;
  }
  if (!hasSchema) {
    // Made once, under a lock, by whichever writer comes first; the others find it made.
    if (!index->run(kSchemaLock, {}, why)) {
      error = why;
      return nullptr;
    }
    // Both tables are looked up again, since another writer may have made them while this one
    // waited for the lock.
    const bool made = index->transaction(why, [&](std::string& e) {
      bool again = false;
      bool other = false;
      if (!present("varnex_schema", again) || !present("parts", other)) return false;
      if (again) return true;
      // A table parts without varnex_schema belongs to something else, and nothing is added beside
      // it.
      if (other) {
        e = "not a varnex index (the database holds other tables)";
        return false;
      }
      // The tables and their version row are committed together, so no other connection can see
      // tables without a version.
      return index->run(kSchema, {}, e) &&
             index->run("INSERT INTO varnex_schema (version) VALUES ($1)",
                        {integer(kSchemaVersion)}, e);
    });
    // The unlock runs whether or not the tables were made, and has an error string of its own so
    // that the reason in why survives.
    std::string ignored;
    index->run(kSchemaUnlock, {}, ignored);
    if (!made) {
      error = why;
      return nullptr;
    }
  }
  // Read on every path, also right after the tables were made, so that a fresh index and an old
  // one pass the same test.
  Rows version;
  if (!index->run("SELECT version FROM varnex_schema", {}, why, &version)) {
    error = why;
    return nullptr;
  }
  // Exactly one row is expected; none or several count as an unknown version. A differing version
  // is refused, not converted.
  if (version.size() != 1 || version.integer(0, 0) != kSchemaVersion) {
    error = "index schema version " +
            (version.size() == 1 ? std::to_string(version.integer(0, 0)) : std::string("unknown")) +
            " is not supported (this varnex reads version " + std::to_string(kSchemaVersion) +
            " of a PostgreSQL index)";
    return nullptr;
  }
  return index;
}

// Runs one statement and is the place where failures are turned into text. With rows null the
// result is freed here, otherwise rows owns it. On failure rows is untouched and lastState_ holds
// the SQLSTATE for transaction; on success lastState_ keeps what it had.
bool PostgresIndex::run(const char* sql, const std::vector<Value>& params, std::string& error,
                        Rows* rows) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const Value& v : params) {
    // These pointers lead into params, which outlives the call. A null pointer is how libpq is
    // told of NULL, so an empty value and NULL stay distinct.
    values.push_back(v.null ? nullptr : v.data.data());
    lengths.push_back(static_cast<int>(v.data.size()));
    formats.push_back(v.binary ? 1 : 0);
  }
  // PQexec accepts several statements in one string, which the schema needs, while PQexecParams
  // takes only one. The closing 1 asks for binary results, the form Rows::integer decodes; a query
  // whose rows are wanted therefore takes the second way even without parameters.
  PGresult* result = params.empty() && rows == nullptr
                         ? PQexec(conn_, sql)
                         : PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr,
                                        values.data(), lengths.data(), formats.data(), 1);
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  // COMMAND_OK is a statement without rows, TUPLES_OK one with a row set, possibly empty. Any
  // other status is a failure.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    // A lost connection has no SQLSTATE. The state is then empty, which retryable does not accept,
    // so such a failure is not repeated.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    lastState_ = state ? state : "";
    error = scrub(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    // Some failures leave no text in the result; the connection's own message is then the better
    // source.
    if (error.empty()) error = scrub(PQerrorMessage(conn_));
    PQclear(result);
    return false;
  }
  if (rows) {
    rows->reset(result);
  } else {
    PQclear(result);
  }
  return true;
}

// Runs work between BEGIN and COMMIT, and again from the start when the server reports a
// collision. Work may thus run up to kAttempts times: it must assign what it captures afresh on
// each run and do nothing outside the database that cannot be repeated. It must not begin another
// transaction, since run would send a BEGIN inside this one.
bool PostgresIndex::transaction(std::string& error, const std::function<bool(std::string&)>& work) {
  for (int attempt = 0;; ++attempt) {
    // Cleared so that a refusal by work itself, such as "no part 5", is not mistaken for an
    // earlier collision and repeated.
    lastState_.clear();
    std::string why;
    if (!run("BEGIN ISOLATION LEVEL SERIALIZABLE", {}, why)) {
      error = why;
      return false;
    }
    bool done = work(why);
    // Kept before anything else is sent. A collision can show in a statement of work or only at
    // COMMIT, and the state that decides is the one from whichever failed.
    const std::string state = lastState_;
    if (done && run("COMMIT", {}, why)) return true;
    const std::string commitState = done ? lastState_ : state;
    if (!done) {
      // ROLLBACK gets a string of its own, or its failure would replace the real reason. It is
      // sent only when work failed; after a failed COMMIT the server has already ended the
      // transaction.
      std::string ignored;
      run("ROLLBACK", {}, ignored);
    }
    // On attempt index 59 the sum reaches 60 and the collision is reported instead of repeated.
    if (!retryable(commitState) || attempt + 1 >= kAttempts) {
      error = why;
      if (retryable(commitState)) {
        error += " (gave up after " + std::to_string(kAttempts) + " attempts)";
      }
      return false;
    }
    // Writers that collided wait apart before trying again.
    const int wait = (1 << std::min(attempt, 6)) + static_cast<int>(getpid() % 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
}

// Each changing method asks this first, before any conversion or statement, so a read-only index
// answers with a plain reason instead of a server message.
bool PostgresIndex::writable(std::string& error) const {
  if (!writable_) error = "the index is open read-only";
  return writable_;
}

// Stores the entries and the three vectors of a part. The row in parts must exist, as both tables
// refer to it, and no old entries or vectors may be left under id, or their primary keys would
// clash. The signature is sent with bytes because its column forbids NULL.
bool PostgresIndex::writeContent(std::int64_t id, const PartSignature& part,
                                 const std::vector<float>& signature,
                                 const std::vector<float>& precondition,
                                 const std::vector<float>& mirror, std::string& error) {
  const auto [keys, values] = entryArrays(part.entries);
  return run(kInsertEntries, {integer(id), keys, values}, error) &&
         run("INSERT INTO vectors (part_id, signature, precondition, mirror) VALUES ($1, $2, $3, "
             "$4)",
             {integer(id), bytes(detail::toBlob(signature)), blob(detail::toBlob(precondition)),
              blob(detail::toBlob(mirror))},
             error);
}

// Entries and vectors go before the solids: they refer to them, and the subqueries find them
// through the rows in solids. Deleting from solid_files as well makes the part count as not
// described solid by solid.
bool PostgresIndex::dropSolids(std::int64_t id, std::string& error) {
  for (const char* sql :
       {"DELETE FROM solid_entries WHERE solid_id IN (SELECT id FROM solids WHERE part_id = $1)",
        "DELETE FROM solid_vectors WHERE solid_id IN (SELECT id FROM solids WHERE part_id = $1)",
        "DELETE FROM solids WHERE part_id = $1", "DELETE FROM solid_files WHERE part_id = $1"}) {
    if (!run(sql, {integer(id)}, error)) return false;
  }
  return true;
}

// The tables refer to parts without cascading, so the row in parts goes last; any other order
// would be refused by the server. The failures table is left alone, as it is keyed by content hash
// and not by part.
bool PostgresIndex::dropPart(std::int64_t id, std::string& error) {
  if (!dropSolids(id, error)) return false;
  for (const char* sql :
       {"DELETE FROM entries WHERE part_id = $1", "DELETE FROM vectors WHERE part_id = $1",
        "DELETE FROM thumbnails WHERE part_id = $1", "DELETE FROM paths WHERE part_id = $1",
        "DELETE FROM parts WHERE id = $1"}) {
    if (!run(sql, {integer(id)}, error)) return false;
  }
  return true;
}

// Keeps the rule that a part has at least one path. To be called after a path was taken away, in
// the same transaction, so that no other connection sees a part without paths.
bool PostgresIndex::dropIfPathless(std::int64_t id, std::string& error) {
  Rows rows;
  if (!run("SELECT count(*) FROM paths WHERE part_id = $1", {integer(id)}, error, &rows)) {
    return false;
  }
  // An id that is no longer stored also counts no paths; dropPart then deletes nothing and
  // succeeds.
  return (rows.size() == 1 && rows.integer(0, 0) > 0) || dropPart(id, error);
}

// Gives 0 for a path that is not stored, a value the id column's sequence does not hand out, as it
// starts at 1. The path is the primary key, so there is at most one row.
bool PostgresIndex::holderOf(const std::string& path, std::int64_t& id, std::string& error) {
  Rows rows;
  if (!run("SELECT part_id FROM paths WHERE path = $1", {bytes(path)}, error, &rows)) return false;
  id = rows.size() == 1 ? rows.integer(0, 0) : 0;
  return true;
}

// Makes id the owner of path, whoever had it before. If "a.stl" belonged to part 3 and is claimed
// for part 7, the row is redirected to 7, and part 3 is dropped when that was its last path. Part
// id must exist, or the reference is refused.
bool PostgresIndex::claimPath(std::int64_t id, const std::string& path, std::string& error) {
  std::int64_t previous = 0;
  // The earlier owner is read first because the upsert overwrites it. When it is id itself nothing
  // was lost and no check is needed.
  return holderOf(path, previous, error) &&
         run("INSERT INTO paths (path, part_id) VALUES ($1, $2) ON CONFLICT (path) "
             "DO UPDATE SET part_id = excluded.part_id",
             {bytes(path), integer(id)}, error) &&
         (previous == 0 || previous == id || dropIfPathless(previous, error));
}

IndexStore::AddResult PostgresIndex::add(const std::string& hash, const std::string& path,
                                         const PartSignature& part, int specsVersion,
                                         std::string& error) {
  if (!writable(error)) return AddResult::Failed;
  std::vector<float> signature;
  std::vector<float> precondition;
  std::vector<float> mirror;
  std::int64_t triangles = 0;
  std::string code;
  // Done before the transaction, so an unusable part costs no statement and a repeated attempt
  // need not convert it again.
  if (!detail::storedValues(part, signature, precondition, mirror, triangles, code, error)) {
    return AddResult::Failed;
  }
  // Assigned inside the work and believed only when the transaction committed: a run that fails
  // after setting it must not report Added.
  AddResult result = AddResult::Failed;
  const bool ok = transaction(error, [&](std::string& e) {
    // The content hash is unique: of writers adding the same bytes at once, one inserts and
    // the others find its part (their transactions run again once it commits).
    Rows inserted;
    if (!run("INSERT INTO parts (hash, triangles, result, specs_version, code) "
             "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (hash) DO NOTHING RETURNING id",
             {text(hash), integer(triangles), integer(part.result), integer(specsVersion),
              text(code)},
             e, &inserted)) {
      return false;
    }
    // RETURNING gives no row when the insert gave way to a stored hash. The stored content is then
    // left as it is, even if part was described otherwise, and only the path is added.
    if (inserted.size() == 0) {
      Rows known;
      if (!run("SELECT id FROM parts WHERE hash = $1", {text(hash)}, e, &known)) return false;
      if (known.size() != 1) {
        e = "the part of these bytes is neither new nor stored";
        return false;
      }
      result = AddResult::AlreadyIndexed;
      return claimPath(known.integer(0, 0), path, e);
    }
    const std::int64_t id = inserted.integer(0, 0);
    result = AddResult::Added;
    // The row in parts comes first, as entries, vectors and path all refer to it.
    return writeContent(id, part, signature, precondition, mirror, e) && claimPath(id, path, e);
  });
  return ok ? result : AddResult::Failed;
}

bool PostgresIndex::replace(std::int64_t id, const PartSignature& part, int specsVersion,
                            std::string& error) {
  if (!writable(error)) return false;
  std::vector<float> signature;
  std::vector<float> precondition;
  std::vector<float> mirror;
  std::int64_t triangles = 0;
  std::string code;
  if (!detail::storedValues(part, signature, precondition, mirror, triangles, code, error)) {
    return false;
  }
  // The id stays the same throughout, so paths and picture remain attached to it. The result of
  // the update is fetched only for its row count.
  return transaction(error, [&](std::string& e) {
    Rows updated;
    if (!run("UPDATE parts SET triangles = $1, result = $2, specs_version = $3, code = $4 "
             "WHERE id = $5",
             {integer(triangles), integer(part.result), integer(specsVersion), text(code),
              integer(id)},
             e, &updated)) {
      return false;
    }
    // The server counts rows matched, not rows altered, so 0 means that the id is not stored, even
    // when the new values equal the old. Nothing is inserted for such an id.
    if (updated.changed() == 0) {
      e = "no part " + std::to_string(id);
      return false;
    }
    // Solids described otherwise are not comparable with the part's new signature's kind.
    return run("DELETE FROM entries WHERE part_id = $1", {integer(id)}, e) &&
           run("DELETE FROM vectors WHERE part_id = $1", {integer(id)}, e) && dropSolids(id, e) &&
           writeContent(id, part, signature, precondition, mirror, e);
  });
}

bool PostgresIndex::remove(std::int64_t id, std::string& error) {
  if (!writable(error)) return false;
  // Deletes that match nothing succeed, so an id that is not stored gives true.
  return transaction(error, [&](std::string& e) { return dropPart(id, e); });
}

IndexStore::PathChange PostgresIndex::addPath(std::int64_t id, const std::string& path,
                                              std::string& error) {
  if (!writable(error)) return PathChange::Failed;
  bool gone = false;
  const bool ok = transaction(error, [&](std::string& e) {
    // Another writer may have removed the part since it was read: the path's insert would fail
    // on its reference, and the file with it.
    Rows part;
    if (!run("SELECT 1 FROM parts WHERE id = $1", {integer(id)}, e, &part)) return false;
    // Assigned on every attempt, since the part may vanish between two of them. Gone ends the work
    // as a success with nothing written, which lets it be told apart from a refusal by the
    // database.
    gone = part.size() == 0;
    return gone || claimPath(id, path, e);
  });
  return !ok ? PathChange::Failed : gone ? PathChange::Gone : PathChange::Done;
}

IndexStore::PathChange PostgresIndex::movePath(const std::string& from, const std::string& to,
                                               std::string& error) {
  if (!writable(error)) return PathChange::Failed;
  bool gone = false;
  const bool ok = transaction(error, [&](std::string& e) {
    std::int64_t id = 0;
    if (!holderOf(from, id, e)) return false;
    gone = id == 0;  // nothing to move
    // The old row is deleted before the new path is claimed. With from equal to to, the path is
    // then simply put back; the other order would delete the row just claimed and drop the part
    // with it. The deletion leaves the part without a path only until the claim.
    return gone || (run("DELETE FROM paths WHERE path = $1", {bytes(from)}, e) &&
                    claimPath(id, to, e) && dropIfPathless(id, e));
  });
  // Failure is tested first, because gone may hold the value of an attempt that did not commit.
  return !ok ? PathChange::Failed : gone ? PathChange::Gone : PathChange::Done;
}

bool PostgresIndex::removePath(const std::string& path, std::string& error) {
  if (!writable(error)) return false;
  return transaction(error, [&](std::string& e) {
    std::int64_t id = 0;
    if (!holderOf(path, id, e)) return false;
    // A path that is not stored ends here as a success; going on would look for the paths of id 0.
    if (id == 0) return true;
    return run("DELETE FROM paths WHERE path = $1", {bytes(path)}, e) && dropIfPathless(id, e);
  });
}

bool PostgresIndex::paths(std::vector<StoredPath>& out, std::string& error) {
  out.clear();
  Rows rows;
  // BYTEA values compare byte by byte, so the order does not depend on the database's locale. The
  // join finds a part for every path, as the reference guarantees one.
  if (!run("SELECT x.path, x.part_id, p.hash FROM paths x JOIN parts p ON p.id = x.part_id "
           "ORDER BY x.path",
           {}, error, &rows)) {
    return false;
  }
  for (int r = 0; r < rows.size(); ++r) {
    out.push_back({rows.text(r, 0), rows.integer(r, 1), rows.text(r, 2)});
  }
  return true;
}

// An id that is not stored gives an empty list and true; out is emptied before the query, so it is
// empty after a failure too.
bool PostgresIndex::pathsOf(std::int64_t id, std::vector<std::string>& out, std::string& error) {
  out.clear();
  Rows rows;
  if (!run("SELECT path FROM paths WHERE part_id = $1 ORDER BY path", {integer(id)}, error,
           &rows)) {
    return false;
  }
  for (int r = 0; r < rows.size(); ++r) out.push_back(rows.text(r, 0));
  return true;
}

bool PostgresIndex::specifications(std::vector<SpecificationCount>& out, std::string& error) {
  out.clear();
  Rows rows;
  // The code column has the "C" collation, which orders it by bytes and keeps the list the same on
  // every server.
  if (!run("SELECT specs_version, code, count(*) FROM parts GROUP BY specs_version, code "
           "ORDER BY specs_version, code",
           {}, error, &rows)) {
    return false;
  }
  for (int r = 0; r < rows.size(); ++r) {
    out.push_back({{static_cast<int>(rows.integer(r, 0)), rows.text(r, 1)}, rows.integer(r, 2)});
  }
  return true;
}

bool PostgresIndex::partsNotDescribedWith(const SpecificationId& current,
                                          std::vector<StoredPart>& out, std::string& error) {
  out.clear();
  Rows rows;
  // The subquery picks the first path in byte order, and coalesce turns a missing one into an
  // empty path. Both compared columns are NOT NULL, so the negated condition cannot become NULL
  // and lose a part.
  if (!run("SELECT id, hash, coalesce((SELECT path FROM paths WHERE part_id = parts.id "
           "ORDER BY path LIMIT 1), ''::bytea), specs_version, code FROM parts "
           "WHERE NOT (specs_version = $1 AND code = $2) ORDER BY id",
           {integer(current.version), text(current.code)}, error, &rows)) {
    return false;
  }
  for (int r = 0; r < rows.size(); ++r) {
    out.push_back({rows.integer(r, 0),
                   rows.text(r, 1),
                   rows.text(r, 2),
                   {static_cast<int>(rows.integer(r, 3)), rows.text(r, 4)}});
  }
  return true;
}

// Adds the first column of each row to out without emptying it, so callers can gather several sets
// in one. The column must be text or bytes, since a binary integer would be taken as raw bytes.
// The statement has no parameters and is to be a constant.
bool PostgresIndex::eachText(const char* sql, std::unordered_set<std::string>& out,
                             std::string& error) {
  Rows rows;
  if (!run(sql, {}, error, &rows)) return false;
  for (int r = 0; r < rows.size(); ++r) out.insert(rows.text(r, 0));
  return true;
}

bool PostgresIndex::hashes(std::unordered_set<std::string>& out, std::string& error) {
  return eachText("SELECT hash FROM parts", out, error);
}

// For statements that give one integer in one row. -1 cannot be a count and so marks the failure.
std::int64_t PostgresIndex::countOf(const char* sql, std::string& error) {
  Rows rows;
  if (!run(sql, {}, error, &rows) || rows.size() != 1) return -1;
  return rows.integer(0, 0);
}

std::int64_t PostgresIndex::count(std::string& error) {
  return countOf("SELECT count(*) FROM parts", error);
}

// Reads the stored vectors in id order and passes each row to VectorRowCheck, which fills out. It
// uses the connection directly for the long query, so it opens and closes its own transaction, and
// a collision is not retried. After a failure out may hold only part of the rows.
bool PostgresIndex::loadVectors(std::size_t dimension, IndexVectors& out, std::string& error,
                                bool withMirrors, VectorRows kind) {
  out = IndexVectors{};
  out.dimension = dimension;
  const bool solids = kind == VectorRows::Solids;
  // One snapshot for the count and the rows, whatever writers commit meanwhile.
  if (!run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, error)) return false;
  // Leaves the connection outside a transaction, as the next method starts with its own BEGIN. The
  // error already set is kept.
  auto fail = [&] {
    std::string ignored;
    run("ROLLBACK", {}, ignored);
    return false;
  };
  // Table and column names are constants, never input.
  Rows count;
  // A value takes 4 bytes, so a dimension of 3 counts the signatures of 12 bytes. The number only
  // tells the check how many rows to expect; rows of other lengths are still read below and handed
  // to it.
  if (!run(solids ? "SELECT count(*) FROM solid_vectors WHERE length(signature) = $1"
                  : "SELECT count(*) FROM vectors WHERE length(signature) = $1",
           {integer(static_cast<std::int64_t>(dimension * 4))}, error, &count)) {
    return fail();
  }
  const auto rowCount =
      static_cast<std::size_t>(std::max<std::int64_t>(0, count.size() ? count.integer(0, 0) : 0));
  detail::VectorRowCheck check(dimension, withMirrors, rowCount, out);
  // Without mirrors the query asks only for their length, so their bytes are not sent while the
  // check still learns their size. All four forms give the same four columns in the same order.
  const char* sql =
      solids ? (withMirrors ? "SELECT solid_id, signature, precondition, mirror FROM "
                              "solid_vectors ORDER BY solid_id"
                            : "SELECT solid_id, signature, precondition, octet_length(mirror) "
                              "FROM solid_vectors ORDER BY solid_id")
             : (withMirrors ? "SELECT part_id, signature, precondition, mirror FROM vectors "
                              "ORDER BY part_id"
                            : "SELECT part_id, signature, precondition, octet_length(mirror) "
                              "FROM vectors ORDER BY part_id");
  // Row by row: libpq holds a whole result in memory, so one result of every row would be the
  // rows' size again beside the copy made here.
  if (PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 1) != 1) {
    error = scrub(PQerrorMessage(conn_));
    return fail();
  }
  // Must come directly after sending and before the first PQgetResult, otherwise libpq collects
  // the whole result.
  PQsetSingleRowMode(conn_);
  bool failed = false;
  // Every result is taken, a failure's too, so that the connection is ready for the next query.
  while (PGresult* result = PQgetResult(conn_)) {
    Rows rows;
    rows.reset(result);
    const ExecStatusType status = PQresultStatus(result);
    // In this mode each row is a result of its own, at row 0, and the sequence ends with an empty
    // TUPLES_OK, which is neither a row nor a failure. After a failure the remaining results are
    // taken but not used.
    if (status == PGRES_SINGLE_TUPLE && !failed) {
      // A missing mirror gives 0 either way: a NULL column has length 0, and its octet_length is
      // NULL, which integer reads as 0.
      const std::size_t mirrorBytes =
          withMirrors ? rows.length(0, 3) : static_cast<std::size_t>(rows.integer(0, 3));
      // The pointers belong to this row's result, which is freed at the end of the iteration.
      check.add(rows.integer(0, 0), rows.bytes(0, 1), rows.length(0, 1),
                withMirrors ? rows.bytes(0, 3) : nullptr, mirrorBytes, rows.bytes(0, 2),
                rows.length(0, 2));
    } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && !failed) {
      error = scrub(PQresultErrorMessage(result));
      failed = true;
    }
  }
  if (failed) return fail();
  // Called once, after the last row and only when every row arrived.
  check.finish();
  return run("COMMIT", {}, error) || fail();
}

// Succeeds with an empty stamp, the answer for an index that keeps none; a caller cannot use it to
// tell whether vectors changed.
bool PostgresIndex::vectorStamp(std::string& stamp, std::string&) {
  stamp.clear();
  return true;
}

bool PostgresIndex::commonDimension(std::size_t& dimension, std::string& error) {
  dimension = 0;
  Rows rows;
  // Only signatures of whole 4-byte values count, so 12 bytes are 3 values and 13 bytes are
  // ignored. With five parts of 3 values and five of 4, the second sort key picks 3. An empty
  // table gives no row and leaves dimension 0.
  if (!run("SELECT length(signature) / 4 AS n FROM vectors "
           "WHERE length(signature) > 0 AND length(signature) % 4 = 0 GROUP BY n "
           "ORDER BY count(*) DESC, n LIMIT 1",
           {}, error, &rows)) {
    return false;
  }
  if (rows.size() == 1) dimension = static_cast<std::size_t>(rows.integer(0, 0));
  return true;
}

// The first path in byte order stands for the part in messages. A part that is missing or has no
// path is a failure here, and callers put "no path" in its place.
bool PostgresIndex::firstPathOf(std::int64_t id, std::string& path, std::string& error) {
  Rows rows;
  if (!run("SELECT path FROM paths WHERE part_id = $1 ORDER BY path LIMIT 1", {integer(id)}, error,
           &rows)) {
    return false;
  }
  if (rows.size() != 1) {
    error = "no part " + std::to_string(id);
    return false;
  }
  path = rows.text(0, 0);
  return true;
}

// Always gives a line: a failed lookup is not reported, as the text is itself part of a report and
// its reason matters more than the path.
std::string PostgresIndex::describe(const IndexVectors::Problem& problem) {
  std::string path;
  std::string error;
  if (!firstPathOf(problem.id, path, error)) path = "no path";
  return "part " + std::to_string(problem.id) + " (" + path + "): " + problem.reason;
}

bool PostgresIndex::entriesOf(std::int64_t id, PartSignature& part, std::string& error) {
  // Only the entries are replaced; the other fields of part stay. An id that is not stored gives
  // no entries and true.
  part.entries.clear();
  Rows rows;
  if (!run("SELECT key, value FROM entries WHERE part_id = $1 ORDER BY position", {integer(id)},
           error, &rows)) {
    return false;
  }
  for (int r = 0; r < rows.size(); ++r) part.entries.emplace_back(rows.text(r, 0), rows.text(r, 1));
  return true;
}

bool PostgresIndex::setThumbnail(const std::string& hash, const std::vector<unsigned char>& png,
                                 std::string& error) {
  if (!writable(error)) return false;
  const std::string picture(png.begin(), png.end());
  return transaction(error, [&](std::string& e) {
    // The row to insert is selected from parts, so an unknown hash selects nothing and succeeds
    // without a picture. An existing picture is overwritten through the conflict on part_id.
    return run(
        "INSERT INTO thumbnails (part_id, png) SELECT id, $1 FROM parts WHERE hash = $2 "
        "ON CONFLICT (part_id) DO UPDATE SET png = excluded.png",
        {bytes(picture), text(hash)}, e);
  });
}

bool PostgresIndex::hashesWithoutThumbnail(std::unordered_set<std::string>& out,
                                           std::string& error) {
  // NOT IN would match nothing if the subquery gave a NULL; part_id is a primary key and cannot be
  // one.
  return eachText("SELECT hash FROM parts WHERE id NOT IN (SELECT part_id FROM thumbnails)", out,
                  error);
}

bool PostgresIndex::failures(std::unordered_map<std::string, std::string>& out,
                             std::string& error) {
  Rows rows;
  if (!run("SELECT hash, reason FROM failures", {}, error, &rows)) return false;
  // Entries already in out stay, and a hash that is there gets the stored reason.
  for (int r = 0; r < rows.size(); ++r) out[rows.text(r, 0)] = rows.text(r, 1);
  return true;
}

bool PostgresIndex::setFailure(const std::string& hash, const std::string* reason,
                               std::string& error) {
  if (!writable(error)) return false;
  return transaction(error, [&](std::string& e) {
    // A second failure of the same bytes replaces the reason. Forgetting a hash that was not
    // recorded deletes nothing and succeeds. No part needs to exist, as files that failed have
    // none to refer to.
    return reason ? run("INSERT INTO failures (hash, reason) VALUES ($1, $2) "
                        "ON CONFLICT (hash) DO UPDATE SET reason = excluded.reason",
                        {text(hash), bytes(*reason)}, e)
                  : run("DELETE FROM failures WHERE hash = $1", {text(hash)}, e);
  });
}

bool PostgresIndex::thumbnailOf(std::int64_t id, std::vector<unsigned char>& png,
                                std::string& error) {
  png.clear();
  Rows rows;
  if (!run("SELECT png FROM thumbnails WHERE part_id = $1", {integer(id)}, error, &rows)) {
    return false;
  }
  // The bytes are copied, as the result is freed on return. No row leaves png empty, and that is
  // no failure.
  if (rows.size() == 1) png.assign(rows.bytes(0, 0), rows.bytes(0, 0) + rows.length(0, 0));
  return true;
}

bool PostgresIndex::setSolids(const std::string& hash, const std::vector<SolidSignature>& solids,
                              std::string& error) {
  if (!writable(error)) return false;
  std::vector<detail::SolidVectors> values;
  // All solids are converted before anything is deleted, so one unusable solid leaves the stored
  // ones untouched. values[i] belongs to solids[i].
  if (!detail::storedSolidValues(solids, values, error)) return false;
  return transaction(error, [&](std::string& e) {
    Rows part;
    if (!run("SELECT id FROM parts WHERE hash = $1", {text(hash)}, e, &part)) return false;
    if (part.size() != 1) {
      e = "no part of these bytes in the index";
      return false;
    }
    const std::int64_t id = part.integer(0, 0);
    // The old solids go first, as the new ones take the same positions. The row in solid_files is
    // written even for an empty list: it records that the part was examined and has 0 solids,
    // which the solids table alone could not show.
    if (!dropSolids(id, e) ||
        !run("INSERT INTO solid_files (part_id, solids) VALUES ($1, $2) "
             "ON CONFLICT (part_id) DO UPDATE SET solids = excluded.solids",
             {integer(id), integer(static_cast<std::int64_t>(solids.size()))}, e)) {
      return false;
    }
    for (std::size_t i = 0; i < solids.size(); ++i) {
      Rows solid;
      // Positions count from 1. The generated id is returned because the entries and vectors that
      // follow refer to it.
      if (!run("INSERT INTO solids (part_id, position, name, placements) "
               "VALUES ($1, $2, $3, $4) RETURNING id",
               {integer(id), integer(static_cast<std::int64_t>(i + 1)), bytes(solids[i].name),
                bytes(detail::placementsBlob(solids[i].placements))},
               e, &solid) ||
          solid.size() != 1) {
        return false;
      }
      const std::int64_t solidId = solid.integer(0, 0);
      const auto [keys, entryValues] = entryArrays(solids[i].signature.entries);
      if (!run(kInsertSolidEntries, {integer(solidId), keys, entryValues}, e)) return false;
      if (!run("INSERT INTO solid_vectors (solid_id, signature, precondition, mirror) "
               "VALUES ($1, $2, $3, $4)",
               {integer(solidId), bytes(detail::toBlob(values[i].signature)),
                blob(detail::toBlob(values[i].precondition)),
                blob(detail::toBlob(values[i].mirror))},
               e)) {
        return false;
      }
    }
    return true;
  });
}

bool PostgresIndex::hashesWithSolids(std::unordered_set<std::string>& out, std::string& error) {
  // Asks solid_files and not solids, so that a part examined and found to have no solids is
  // included.
  return eachText("SELECT p.hash FROM solid_files f JOIN parts p ON p.id = f.part_id", out, error);
}

std::int64_t PostgresIndex::solidCount(std::string& error) {
  return countOf("SELECT count(*) FROM solids", error);
}

bool PostgresIndex::solidOf(std::int64_t id, StoredSolid& out, std::string& error) {
  Rows rows;
  if (!run("SELECT part_id, position, name, placements FROM solids WHERE id = $1", {integer(id)},
           error, &rows)) {
    return false;
  }
  if (rows.size() != 1) {
    error = "no solid " + std::to_string(id);
    return false;
  }
  // Reset only once the row is found, so a failed lookup leaves out as it was. A failure of the
  // placements comes later, when the other fields are already set.
  out = StoredSolid{};
  out.id = id;
  out.partId = rows.integer(0, 0);
  out.position = rows.integer(0, 1);
  out.name = rows.text(0, 2);
  // Not trusted: a value that is not whole finite placements is refused.
  return detail::readPlacements(id, rows.bytes(0, 3), rows.length(0, 3), out.placements, error);
}

// Works as entriesOf does, on the table of the solids; the positions written by
// kInsertSolidEntries restore the order.
bool PostgresIndex::solidEntriesOf(std::int64_t id, PartSignature& part, std::string& error) {
  part.entries.clear();
  Rows rows;
  if (!run("SELECT key, value FROM solid_entries WHERE solid_id = $1 ORDER BY position",
           {integer(id)}, error, &rows)) {
    return false;
  }
  for (int r = 0; r < rows.size(); ++r) part.entries.emplace_back(rows.text(r, 0), rows.text(r, 1));
  return true;
}

std::string PostgresIndex::describeSolid(const IndexVectors::Problem& problem) {
  std::string where = "no path";
  std::string error;
  Rows rows;
  std::string path;
  // A solid has no path of its own, so the way leads from the solid to its part and to that part's
  // first path. If a step fails, the later ones are not tried and "no path" stays.
  if (run("SELECT part_id FROM solids WHERE id = $1", {integer(problem.id)}, error, &rows) &&
      rows.size() == 1 && firstPathOf(rows.integer(0, 0), path, error)) {
    where = path;
  }
  return "solid " + std::to_string(problem.id) + " (" + where + "): " + problem.reason;
}

}  // namespace varnex::cli
