#include "support/EnvGuard.h"

#include <cstdlib>
#include <utility>

namespace varnex::testing {

EnvGuard::EnvGuard(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value != nullptr) {
    setenv(name_.c_str(), value, 1);
  } else {
    unsetenv(name_.c_str());
  }
}

EnvGuard::EnvGuard(std::string name, const std::string& value)
    : EnvGuard(std::move(name), value.c_str()) {}

EnvGuard::~EnvGuard() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace varnex::testing
