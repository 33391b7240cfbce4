/*
 * Turns the paths of a command line into one list of files to read. Each path is examined in turn
 * and ends as a kept name, an error line or a directory walk that offers the regular files it
 * finds to accept. Names gather in a set, which sorts them and drops repeats, and are copied out
 * at the end.
 */
#include "tools/parts/FileCollector.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace varnex::cli {

namespace fs = std::filesystem;

CollectedFiles FileCollector::collect(const std::vector<std::string>& paths,
                                      const std::function<bool(const std::string&)>& accept) {
  CollectedFiles out;
  std::set<std::string> seen;
  for (const std::string& path : paths) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      out.errors.push_back(path + ": no such file or directory");
      continue;
    }
    if (fs::is_regular_file(status)) {
      seen.insert(path);
      continue;
    }
    if (!fs::is_directory(status)) {
      // A FIFO would block its reader and a device may never end (/dev/zero).
      out.errors.push_back(path + ": not a regular file");
      continue;
    }
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
      out.errors.push_back(path + ": " + ec.message());
      continue;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
      if (ec) {
        out.errors.push_back(path + ": " + ec.message());
        break;
      }
      // A separate error code keeps a failed look at one entry apart from the walk's own; that
      // entry then counts as not regular and is passed over.
      std::error_code fileEc;
      if (!it->is_regular_file(fileEc)) continue;
      std::string name = it->path().string();
      if (accept(name)) seen.insert(name);
    }
  }
  out.files.assign(seen.begin(), seen.end());
  return out;
}

}  // namespace varnex::cli
