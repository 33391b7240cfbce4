#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnex::import::detail {

// A file opened for reading that is known to be a regular file: the check is made on the opened
// descriptor, so the file read is the file checked, and the open never waits (a FIFO without a
// writer, a device).
class RegularFile {
 public:
  // Opens path read-only; on failure (missing, unreadable, a directory, a FIFO, a device, a
  // socket) the object holds no descriptor and error() says why in one line.
  static RegularFile open(const std::string& path);

  RegularFile() = default;
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // True when a regular file is open.
  bool ok() const { return fd_ >= 0; }
  // The descriptor (-1 when none); it stays owned by this object.
  int fd() const { return fd_; }
  // The size the file had when it was opened.
  std::uint64_t size() const { return size_; }
  // Why the open failed; empty when ok().
  const std::string& error() const { return error_; }
  // Replaces out with up to n bytes from offset (fewer at the end of the file); false on a read
  // error. Does not move any file position, so several readers may share the descriptor.
  bool readAt(std::uint64_t offset, std::size_t n, std::string& out) const;
  // The absolute path of what was opened, every link resolved; empty when it cannot be told.
  std::string location() const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
};

}  // namespace varnex::import::detail
