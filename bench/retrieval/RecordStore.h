#pragma once

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "bench/retrieval/PartDescriber.h"

namespace varnex::retrieval {

// The records computed so far, one JSON line each, appended as they are made so that an
// interrupted run resumes where it stopped. A half-written last line (a killed run) is ignored.
class RecordStore {
 public:
  // Reads the records already in the file at path (none when it does not exist) and opens it for
  // appending; an empty path keeps records in memory only. Throws std::runtime_error when the
  // file cannot be opened for appending.
  explicit RecordStore(const std::string& path);
  // The record stored under key, if any.
  std::optional<PartRecord> find(const std::string& key) const;
  // Stores record under key and appends it to the file. Thread-safe.
  void add(const std::string& key, const PartRecord& record);
  std::size_t loaded() const { return loaded_; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PartRecord> records_;
  std::ofstream file_;
  std::size_t loaded_ = 0;
};

}  // namespace varnex::retrieval
