/*
 * Opens a path, checks on the descriptor that it is a regular file, and then serves reads at given
 * offsets. The object owns the descriptor: open stores it only after the checks pass, moves hand
 * it over, and the destructor closes it. Failures of open are kept as text in error_, while readAt
 * reports its own through its return value.
 */
#include "tools/import/detail/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace varnex::import::detail {
namespace {

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

RegularFile RegularFile::open(const std::string& path) {
  RegularFile file;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it has no effect on regular files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    file.error_ = errno == ENOENT ? std::string("cannot open the file: no such file")
                                  : std::string("cannot open the file: ") + std::strerror(errno);
    return file;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // The message is built before the close, which may change errno.
    file.error_ = std::string("cannot examine the file: ") + std::strerror(errno);
    ::close(fd);
    return file;
  }
  // The open succeeds on directories and FIFOs as well, so they are turned away here.
  if (!S_ISREG(st.st_mode)) {
    file.error_ = "not a regular file (" + kindOf(st.st_mode) + ")";
    ::close(fd);
    return file;
  }
  file.fd_ = fd;
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

// The source is left with -1, so its destructor does not close the descriptor a second time.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), error_(std::move(other.error_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep -1.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    error_ = std::move(other.error_);
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RegularFile::readAt(std::uint64_t offset, std::size_t n, std::string& out) const {
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    // pread may give fewer bytes than asked before the end of the file, so the loop goes on until
    // n bytes or a read of 0.
    const ssize_t r = pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      out.clear();
      return false;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  // Cuts off the unread tail: 100 bytes asked with 30 left in the file gives a string of 30.
  out.resize(got);
  return true;
}

std::string RegularFile::location() const {
  if (fd_ < 0) return {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  char target[PATH_MAX + 1];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink(link.c_str(), target, PATH_MAX);
  if (n <= 0) return {};
  std::string out(target, static_cast<std::size_t>(n));
  // A file removed since its open reads as "/path (deleted)"; its place can no longer be told.
  if (out.empty() || out.front() != '/' || out.ends_with(" (deleted)")) return {};
  return out;
}

}  // namespace varnex::import::detail
