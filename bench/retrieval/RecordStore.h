#pragma once

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "bench/retrieval/PartDescriber.h"

namespace varnex::retrieval {

// The records computed so far, one JSON line each, appended as they are made so that an
// interrupted run resumes where it stopped. A half-written line (a killed run) is ignored.
class RecordStore {
 public:
  // Reads the records already in the file at path (none when it does not exist) whose keys end
  // with suffix, drops the others (and cut-short lines) from the file, and opens it for
  // appending; an empty path keeps records in memory only. Throws std::runtime_error when the
  // file cannot be rewritten or opened for appending.
  RecordStore(const std::string& path, const std::string& suffix);
  // The record stored under key, if any (counted in reused()).
  std::optional<PartRecord> find(const std::string& key) const;
  // Stores record under key and appends it to the file. Thread-safe.
  void add(const std::string& key, const PartRecord& record);
  // Records read from the file, and records handed out by find.
  std::size_t loaded() const { return loaded_; }
  std::size_t reused() const { return reused_; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PartRecord> records_;
  std::ofstream file_;
  std::size_t loaded_ = 0;
  mutable std::atomic<std::size_t> reused_{0};
};

}  // namespace varnex::retrieval
