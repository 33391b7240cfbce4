#pragma once

#include <string>

namespace varnex::cli::detail {

// Loads a plugin module of this build that the parts library keeps out of every run's start.
class PluginModule {
 public:
  // The entry symbol entry of the module fileName: the file named by the environment variable
  // overrideVariable when set and not empty, else fileName beside the code (the tool or
  // libvarnex_parts) or in its ../libexec/varnex. Never unloaded (what it makes may outlive
  // the caller; loading it again costs nothing). Null, with a reason in error, when the module
  // cannot be found or loaded or lacks entry (what names the module in that message).
  static void* entry(const char* fileName, const char* overrideVariable, const char* entry,
                     const char* what, std::string& error);
};

}  // namespace varnex::cli::detail
