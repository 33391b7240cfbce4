#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "varnex/Index.h"

namespace varnex::python {

class ProgressRelay;

// A varnex::Index for Python: each call releases the GIL while the index works, so that other
// threads run, and takes the object's own lock, since an index is used by one thread at a time.
class IndexHandle {
 public:
  // The index in the file at path (created when missing unless readOnly). Throws LibraryError.
  IndexHandle(const std::string& path, bool readOnly);

  // As varnex::Index::add, progress relayed to Python; throws LibraryError, or what the progress
  // callable raised.
  varnex::AddSummary add(const std::vector<std::string>& paths, unsigned jobs,
                         ProgressRelay& progress, const varnex::ImportOptions& options);
  // As varnex::Index::search; throws LibraryError.
  std::vector<varnex::SearchRow> search(const varnex::Signature& query,
                                        const varnex::SearchOptions& options);
  // As varnex::Index::duplicates; throws LibraryError.
  varnex::DuplicateReport duplicates(const varnex::DuplicateOptions& options);
  // The number of parts stored; throws LibraryError.
  std::size_t size();

 private:
  varnex::Index index_;
  std::mutex mutex_;
};

}  // namespace varnex::python
