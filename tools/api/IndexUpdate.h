#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/import/PartImporter.h"
#include "tools/import/isolation/IsolatedImporter.h"
#include "tools/parts/PartSignature.h"
#include "tools/parts/PartUnits.h"
#include "tools/parts/SpecificationId.h"

namespace varnex::cli {

// What an index update tells as it goes, on the thread that runs it.
class IndexEvents {
 public:
  virtual ~IndexEvents() = default;
  // A failure about subject (a file, or the database).
  virtual void error(const std::string& subject, const std::string& message) = 0;
  // A warning about subject (a file, or the database).
  virtual void warning(const std::string& subject, const std::string& message) = 0;
  // A remark: a file that could not be collected, a removed file, nothing collected.
  virtual void remark(const std::string& message) = 0;
  // The specification the run describes parts with, before the first file.
  virtual void describedWith(const SpecificationId& current) = 0;
  // done of total files handled so far; called without the update's lock, so it may stop it.
  virtual void progress(std::size_t done, std::size_t total) = 0;
};

// What an update is asked to do.
struct IndexUpdateSettings {
  std::string database;
  std::vector<std::string> paths;  // files and directories (searched recursively)
  ::ImportOptions import;
  PartUnits units;
  unsigned threads = 0;                 // 0: all cores, no more than memory holds at memoryMiB
  unsigned long memoryMiB = 2048;       // one import's memory limit
  IsolatedImporter* workers = nullptr;  // null: SignatureComputer's ImportScope
  bool prune = false;        // remove the stored paths under the paths whose files are gone
  bool thumbnails = false;   // store a picture of each part
  bool retryFailed = false;  // try again the bytes that failed before
  bool perSolid = false;     // also describe and store each solid of a file
};

// What an update did.
struct IndexUpdateSummary {
  bool ran = false;  // false: nothing was done (the reason was told as an error)
  std::size_t added = 0;
  std::size_t updated = 0;
  std::size_t moved = 0;
  std::size_t removed = 0;
  std::size_t unchanged = 0;
  std::size_t failed = 0;
  std::size_t outdated = 0;     // parts found described with another specification,
  std::size_t redescribed = 0;  // of which described again
  std::size_t gone = 0;         // and removed (their file gone)
  std::size_t missing = 0;      // without prune: indexed files under the paths that are gone
  SpecificationId current;
  int stopped = 0;          // the reason given to stop (-1 for 0), 0 when the run went through
  std::int64_t total = -1;  // parts in the index at the end; -1 when they cannot be counted
  std::size_t solidsDescribed = 0;  // with perSolid: solids stored by this run
  std::int64_t solidsTotal = -1;    // solids in the index at the end; -1 when not counted
  std::string countError;
};

// Brings an index up to date with the part files under some paths, as `varnex index` does:
// files already indexed (same content at the same path) are skipped, changed files described
// again, renamed ones moved, copies given their extra path; files are described on worker
// threads (on several, the largest handed out first) and committed in file order, one at a time, so
// that the index does not depend on the thread count and an interrupted run keeps every file it
// committed. One run per object.
class IndexUpdate {
 public:
  IndexUpdate(IndexUpdateSettings settings, IndexEvents& events);
  IndexUpdate(const IndexUpdate&) = delete;
  IndexUpdate& operator=(const IndexUpdate&) = delete;

  // Runs the update. Nothing is touched when a path does not exist (unless pruning an existing
  // index) or the database cannot be used.
  IndexUpdateSummary run();
  // Asks the run to stop between two files (reason: a signal number, or any non-zero code);
  // thread-safe, from any thread.
  void stop(int reason);

 private:
  void report(const PartSignature& part);

  IndexUpdateSettings settings_;
  IndexEvents& events_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::atomic<int> stop_{0};
};

}  // namespace varnex::cli
