#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/import/PartImporter.h"

// Imports part files in worker processes (see ImportWorker), so that a file that crashes, hangs
// or exhausts memory in a reader fails alone: the caller gets an error ("crashed (signal 11)",
// "timed out after 60 s", "over the memory limit of 2 GiB") and the next file gets a fresh
// worker. Workers are started with posix_spawn on first need, one per concurrent caller, kept for
// later files and ended when the importer ends. Thread-safe; each call waits for its own file
// only, so results do not depend on how many threads import at once.
class IsolatedImporter {
 public:
  struct Settings {
    // The worker program and its arguments (argv[0] first); the importer appends
    // "--memory-mib N". The program must serve ImportWorker's protocol on descriptor 3.
    std::vector<std::string> command;
    // Why there is no worker program (e.g. WorkerLocator's error), when command is empty.
    std::string unavailable;
    unsigned timeoutSeconds = 60;             // per file, from the request to the end of the answer
    unsigned long memoryMiB = 2048;           // address-space limit of a worker; 0: none
    std::uint64_t maxTriangles = 20'000'000;  // per part, over all its meshes
  };

  // An importer with no worker started yet.
  explicit IsolatedImporter(Settings settings);
  // Ends every worker (closing its channel, then killing one that does not exit) and reaps it.
  ~IsolatedImporter();
  IsolatedImporter(const IsolatedImporter&) = delete;
  IsolatedImporter& operator=(const IsolatedImporter&) = delete;

  // Imports path in a worker; as PartImporter::importFile, plus the failures of the worker.
  ImportResult importFile(const std::string& path, const ImportOptions& options = {});

  // Workers now idle (for tests and measurements).
  std::size_t idleWorkers() const;

  // Worker processes started so far (for tests and measurements).
  std::size_t workersStarted() const;

 private:
  struct Worker {
    pid_t pid = -1;
    int fd = -1;
  };

  // A worker from the idle ones, or a new one; pid -1 with error set when none can start.
  Worker acquire(std::string& error);
  Worker spawn(std::string& error);
  void release(Worker worker);
  ImportResult exchange(Worker& worker, const std::string& path, const ImportOptions& options,
                        bool& keep, bool& sent);

  Settings settings_;
  mutable std::mutex mutex_;
  std::vector<Worker> idle_;
  std::size_t started_ = 0;
};
