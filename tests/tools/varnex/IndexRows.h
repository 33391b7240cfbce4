#pragma once

#include <string>
#include <vector>

// Reads and writes an index file with SQLite directly, as another program would.
class IndexRows {
 public:
  // The first column of every row of sql on the index at db (text and blobs as their bytes);
  // "open failed" or "prepare failed: REASON" as the only row when SQLite refuses.
  static std::vector<std::string> column(const std::string& db, const std::string& sql);
  // Runs the statements sql on the index at db; false when SQLite refuses.
  static bool execute(const std::string& db, const std::string& sql);
};
