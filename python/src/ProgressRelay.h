#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>

namespace varnex::python {

// Hands a long operation's progress to an optional Python callable while the operation runs
// without the GIL, on whatever thread reports it. An exception the callable raises is kept, asks
// the operation to stop, and is raised again by rethrow() once the operation has returned.
// Returning False also asks it to stop.
class ProgressRelay {
 public:
  // callback: None or a callable taking (done, total).
  explicit ProgressRelay(pybind11::object callback);
  ~ProgressRelay();
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;

  // Whether a callable was given (without one there is nothing to relay).
  bool active() const { return !callback_.is_none(); }
  // Calls the callable with the GIL taken; false (stop) when it returned False or raised, and
  // from then on without calling it again. Called without the GIL held.
  bool operator()(std::size_t done, std::size_t total);
  // Raises the callable's exception, if it raised one. Called with the GIL held.
  void rethrow();

 private:
  pybind11::object callback_;
  std::optional<pybind11::error_already_set> error_;
  bool stopped_ = false;
};

}  // namespace varnex::python
