/*
 * Opens a separate SQLite connection for each call and closes it before returning, so a test keeps
 * no handle on the index between calls.
 */
#include "tools/varnex/IndexRows.h"

#include <sqlite3.h>

std::vector<std::string> IndexRows::column(const std::string& db, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle that must be released; closing a null one does
    // nothing.
    sqlite3_close(raw);
    return {"open failed"};
  }
  // The tool may still be closing its own connection.
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      // SQLite returns null for NULL and for a zero-length blob, so both become an empty string.
      // Asking for the blob before its length makes the length match these bytes.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 0));
      out.emplace_back(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    }
  } else {
    out.push_back(std::string("prepare failed: ") + sqlite3_errmsg(raw));
  }
  sqlite3_finalize(s);
  sqlite3_close(raw);
  return out;
}

bool IndexRows::execute(const std::string& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  bool ok = sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(raw);
  return ok;
}
