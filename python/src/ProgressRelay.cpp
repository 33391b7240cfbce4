/*
 * Calls an optional Python callable from threads that run without the GIL, and carries its wish to
 * stop, or its exception, back to the thread that started the operation.
 */
#include "ProgressRelay.h"

#include <utility>

namespace py = pybind11;

namespace varnex::python {

ProgressRelay::ProgressRelay(py::object callback) : callback_(std::move(callback)) {
  if (!callback_.is_none() && !PyCallable_Check(callback_.ptr()))
    throw py::type_error("progress must be None or a callable taking (done, total)");
}

ProgressRelay::~ProgressRelay() = default;

bool ProgressRelay::operator()(std::size_t done, std::size_t total) {
  if (callback_.is_none()) return true;
  py::gil_scoped_acquire gil;
  // Read only after the GIL is taken: the GIL is what guards stopped_ and error_ when several
  // threads report at once.
  if (stopped_) return false;
  try {
    // An explicit False asks the operation to stop; anything else (None included) goes on.
    stopped_ = callback_(done, total).is(py::bool_(false));
  } catch (py::error_already_set& error) {
    error_.emplace(std::move(error));
    stopped_ = true;
  }
  return !stopped_;
}

void ProgressRelay::rethrow() {
  if (!error_) return;
  py::error_already_set error = std::move(*error_);
  error_.reset();
  throw error;
}

}  // namespace varnex::python
