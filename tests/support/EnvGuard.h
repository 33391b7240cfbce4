#pragma once

#include <optional>
#include <string>

namespace varnex::testing {

// Sets or unsets one environment variable for its lifetime, then puts back the earlier value or
// its absence.
class EnvGuard {
 public:
  // Sets name to value; a null value unsets it.
  EnvGuard(std::string name, const char* value);
  // Sets name to value.
  EnvGuard(std::string name, const std::string& value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace varnex::testing
