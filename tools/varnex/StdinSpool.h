#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnex::cli {

// A part read from standard input ("-" on the command line): its bytes spooled to a private
// temporary file named with the extension its content shows, so that it imports as any file.
// The file is removed when the spool ends.
class StdinSpool {
 public:
  StdinSpool() = default;
  ~StdinSpool();
  StdinSpool(const StdinSpool&) = delete;
  StdinSpool& operator=(const StdinSpool&) = delete;

  // The spooled file's path in path; standard input is read on the first call only (later calls
  // give the same file). False, with a reason in error, when it cannot be read or written, or its
  // format cannot be told from its content.
  bool take(std::string& path, std::string& error);
  // The file to read for a name given on the command line: the spooled file for "-", the name
  // itself otherwise. False, with a reason in error, when "-" cannot be taken.
  bool resolve(const std::string& name, std::string& path, std::string& error);
  // The name standing for standard input.
  static constexpr const char* kName = "-";

  // The extension ("stl", "step", ...) of a part file whose first bytes are head and whose size
  // is size, or "" when its content does not tell: STL (ASCII "solid ... facet", or binary with
  // a count matching the size), STEP, IGES, VRML, PLY, OFF, OBJ, glTF (binary or JSON), 3MF.
  static std::string extensionOf(std::string_view head, std::uint64_t size);

 private:
  std::string path_;
  std::string error_;
  bool taken_ = false;
};

}  // namespace varnex::cli
