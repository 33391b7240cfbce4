/*
 * Raises errors as thrown pointers and settles who deletes them through inFlight_: Throw sets it,
 * the cleaner's constructor clears it, and the cleaner's destructor deletes the error only if it
 * is still clear.
 */
#include "platform/kit/TAVError.h"

#include <utility>

TAVError::TAVError(HRESULT code, std::string message) : code_(code), message_(std::move(message)) {}

TAVError::~TAVError() = default;

void TAVError::Throw(const char* file, int line, const char* function) {
  if (file != nullptr) {
    file_ = file;
    line_ = line;
    function_ = function != nullptr ? function : "";
  }
  inFlight_ = true;
  throw this;
}

void TAVError::Raise(HRESULT code, const std::string& message, const char* file, int line,
                     const char* function) {
  // Must come from new, since the cleaner that takes the error ends with delete.
  auto* error = new TAVError(code, message);
  error->Throw(file, line, function);
}

_err_cleaner_::_err_cleaner_(TAVError* error) : error_(error) {
  if (error_ != nullptr) {
    error_->inFlight_ = false;
  }
}

_err_cleaner_::~_err_cleaner_() {
  // A re-raised error is on its way to an outer region whose cleaner takes it over.
  if (error_ != nullptr && !error_->inFlight_) {
    delete error_;
  }
}
