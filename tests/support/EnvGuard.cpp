#include "support/EnvGuard.h"

#include <cstdlib>
#if defined(_WIN32)
#include <windows.h>
#endif
#include <utility>

namespace varnex::testing {

namespace {

#if defined(_WIN32)
// UTF-8 to UTF-16: values are paths, which the libraries read back through _wgetenv.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}
// The C runtime of Windows has no setenv; _wputenv_s with an empty value removes the variable, so
// an empty value is not kept apart from an unset one there.
void SetVariable(const std::string& name, const char* value) {
  _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
}
void UnsetVariable(const std::string& name) {
  _wputenv_s(Wide(name).c_str(), L"");
}
#else
void SetVariable(const std::string& name, const char* value) {
  setenv(name.c_str(), value, 1);
}
void UnsetVariable(const std::string& name) {
  unsetenv(name.c_str());
}
#endif

}  // namespace

EnvGuard::EnvGuard(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value != nullptr) {
    SetVariable(name_, value);
  } else {
    UnsetVariable(name_);
  }
}

EnvGuard::EnvGuard(std::string name, const std::string& value)
    : EnvGuard(std::move(name), value.c_str()) {}

EnvGuard::~EnvGuard() {
  if (previous_) {
    SetVariable(name_, previous_->c_str());
  } else {
    UnsetVariable(name_);
  }
}

}  // namespace varnex::testing
