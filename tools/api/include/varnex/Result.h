#pragma once

#include <optional>
#include <string>
#include <utility>

namespace varnex {

// A value, or the message saying why there is none. The API reports every failure this way and
// throws nothing, except value(), * and -> on a result without one (std::bad_optional_access).
template <typename T>
class Result {
 public:
  // A result holding value.
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit, so that functions return T
  // A result without a value, for the reason message.
  static Result failure(std::string message) {
    Result r;
    r.error_ = std::move(message);
    return r;
  }

  // True when there is a value.
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The value; throws std::bad_optional_access when there is none.
  const T& value() const& { return value_.value(); }
  T& value() & { return value_.value(); }
  T&& value() && { return std::move(value_).value(); }
  // The value's members and the value; throw as value() does.
  const T* operator->() const { return &value_.value(); }
  T* operator->() { return &value_.value(); }
  const T& operator*() const& { return value_.value(); }
  T& operator*() & { return value_.value(); }
  // Why there is no value: one line, naming the file when there is one; empty when ok.
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace varnex
