/*
 * Runs each index operation with the GIL released and, once the index is open, under the object's
 * mutex, then turns a failed result into a LibraryError. Adding also relays progress to Python, so
 * its result is kept until the GIL is back and an exception from the callable can be raised first.
 */
#include "IndexHandle.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <utility>

#include "LibraryError.h"
#include "ProgressRelay.h"
#include "ResultValue.h"

namespace py = pybind11;

namespace varnex::python {
namespace {

// A function of its own, so that the GIL is released while the constructor's initializer opens the
// file.
varnex::Index openIndex(const std::string& path, bool readOnly) {
  py::gil_scoped_release release;
  return valueOr<LibraryError>(varnex::Index::open(
      path, readOnly ? varnex::IndexMode::ReadOnly : varnex::IndexMode::ReadWrite));
}

}  // namespace

IndexHandle::IndexHandle(const std::string& path, bool readOnly)
    : index_(openIndex(path, readOnly)) {}

varnex::AddSummary IndexHandle::add(const std::vector<std::string>& paths, unsigned jobs,
                                    ProgressRelay& progress, const varnex::ImportOptions& options) {
  varnex::ProgressCallback callback;
  if (progress.active()) {
    callback = [&progress](std::size_t done, std::size_t total) { return progress(done, total); };
  }
  std::optional<varnex::Result<varnex::AddSummary>> summary;
  {
    // The GIL goes before the lock is waited for: a thread holding the lock may need it for its
    // progress callable.
    py::gil_scoped_release release;
    // Declared after release and so destroyed before it: the mutex is free again before this
    // thread waits for the GIL.
    std::lock_guard lock(mutex_);
    summary.emplace(index_.add(paths, jobs, callback, options));
  }
  // What the callable raised stopped the run: it comes first.
  progress.rethrow();
  return valueOr<LibraryError>(std::move(*summary));
}

std::vector<varnex::SearchRow> IndexHandle::search(const varnex::Signature& query,
                                                   const varnex::SearchOptions& options) {
  py::gil_scoped_release release;
  std::lock_guard lock(mutex_);
  return valueOr<LibraryError>(index_.search(query, options));
}

varnex::DuplicateReport IndexHandle::duplicates(const varnex::DuplicateOptions& options) {
  py::gil_scoped_release release;
  std::lock_guard lock(mutex_);
  return valueOr<LibraryError>(index_.duplicates(options));
}

// len() takes its turn like the other calls, so it waits while an add is running.
std::size_t IndexHandle::size() {
  py::gil_scoped_release release;
  std::lock_guard lock(mutex_);
  return valueOr<LibraryError>(index_.size());
}

}  // namespace varnex::python
