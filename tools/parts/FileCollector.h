#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varnex::cli {

// The part files named by command-line paths.
struct CollectedFiles {
  std::vector<std::string> files;   // sorted, each once
  std::vector<std::string> errors;  // one line per path that could not be used, naming it
};

// Finds part files under paths given on the command line.
class FileCollector {
 public:
  // A path naming a regular file is taken as it is, whatever its extension (the user asked for
  // it), one naming anything else but a directory (FIFO, device, socket) gives an error line;
  // under a directory, recursively, the regular files that accept admits. Symbolic links to
  // directories are not followed (no cycles); unreadable directories give an error line and the
  // walk goes on. Paths are kept as given (joined with the names found), sorted bytewise.
  static CollectedFiles collect(const std::vector<std::string>& paths,
                                const std::function<bool(const std::string&)>& accept);
};

}  // namespace varnex::cli
