#pragma once

#include <string>

#include "platform/kit/TAVResult.h"
#include "platform/kit/VarnexPlatformExport.h"

// An error raised by the platform. Errors travel as C++ exceptions of type TAVError*: a raised
// error unwinds (running destructors) to the nearest protected region, whose catch receives the
// very same TAVError*. The catch constructs an _err_cleaner_ on it: when the cleaner ends, it
// deletes the error unless the error was raised again with Throw, which hands it on unchanged.
class VARNEX_PLATFORM_API TAVError {
 public:
  TAVError(HRESULT code, std::string message);
  virtual ~TAVError();
  TAVError(const TAVError&) = delete;
  TAVError& operator=(const TAVError&) = delete;

  HRESULT GetCode() const { return code_; }
  const std::string& GetMessage() const { return message_; }

  // Raises this error (again). file, line and function locate the raise when given; null and 0
  // keep the location of the first raise. Never returns.
  [[noreturn]] void Throw(const char* file, int line, const char* function);

  // Makes a new error (on the heap; the catching cleaner deletes it) and raises it. Never returns.
  [[noreturn]] static void Raise(HRESULT code, const std::string& message,
                                 const char* file = nullptr, int line = 0,
                                 const char* function = nullptr);

  // Where the error was first raised: file and line, and the function when it was given; empty
  // and 0 when the raise gave no location.
  const std::string& GetFile() const { return file_; }
  int GetLine() const { return line_; }
  const std::string& GetFunction() const { return function_; }

 private:
  friend class _err_cleaner_;
  HRESULT code_;
  std::string message_;
  std::string file_;
  std::string function_;
  int line_ = 0;
  bool inFlight_ = false;  // raised and not yet taken by a cleaner
};

// Takes a caught error for the length of a catch block (see TAVError).
class VARNEX_PLATFORM_API _err_cleaner_ {  // NOLINT(readability-identifier-naming): platform name
 public:
  explicit _err_cleaner_(TAVError* error);
  ~_err_cleaner_();
  _err_cleaner_(const _err_cleaner_&) = delete;
  _err_cleaner_& operator=(const _err_cleaner_&) = delete;

 private:
  TAVError* error_;
};

#define TAV_RAISE(code, message) TAVError::Raise((code), (message), __FILE__, __LINE__, __func__)
