/*
 * Serves assimp's file requests while keeping them to the part file and to regular files in or
 * below its folder. The part is read through the descriptor given to the constructor; any other
 * name goes through openConfined, which checks the path as written and then where the opened file
 * really lies. Exists and Open note what they refused and what they found, and refusal()
 * afterwards picks the refusal worth reporting.
 */
#include "tools/import/detail/ConfinedIOSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <assimp/IOStream.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "tools/import/detail/RegularFile.h"

namespace varnex::import::detail {
namespace {

namespace fs = std::filesystem;

// A read-only stream over a descriptor with a position of its own (pread), so that several
// streams of the same part file do not disturb each other.
class DescriptorStream : public Assimp::IOStream {
 public:
  DescriptorStream(int fd, bool owned, std::size_t size) : fd_(fd), owned_(owned), size_(size) {}
  ~DescriptorStream() override {
    if (owned_) ::close(fd_);
  }

  // Counts whole items as fread does, after looping over short and interrupted reads. With 10
  // bytes left, a request for 3 items of 4 bytes copies all 10, moves the position by 10 and
  // returns 2.
  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    if (count > std::numeric_limits<size_t>::max() / size) return 0;
    const size_t wanted = size * count;
    size_t got = 0;
    auto* out = static_cast<char*>(buffer);
    while (got < wanted) {
      const ssize_t r = pread(fd_, out + got, wanted - got, static_cast<off_t>(pos_ + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    pos_ += got;
    return got / size;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    size_t base = 0;
    if (origin == aiOrigin_CUR) base = pos_;
    if (origin == aiOrigin_END) base = size_;
    // Written as a subtraction so that base + offset cannot overflow. Offsets are unsigned, so
    // from the end only 0 succeeds, and a negative offset turned into size_t is refused as too
    // large.
    if (offset > size_ || base > size_ - offset) return aiReturn_FAILURE;
    pos_ = base + offset;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return pos_; }
  size_t FileSize() const override { return size_; }
  void Flush() override {}

 private:
  int fd_;
  bool owned_;
  size_t size_;
  size_t pos_ = 0;
};

// Works on the text alone, so /a/b/../c becomes /a/c without following links; gives an empty
// string on failure.
std::string normalAbsolute(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) return {};
  return p.lexically_normal().string();
}

std::string withSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// True when path lies inside folder (a folder path ending with '/').
bool inside(const std::string& path, const std::string& folder) {
  // The slash ending the folder keeps /parts/a-old/x out of /parts/a/. The folder itself does not
  // count as inside.
  return !folder.empty() && path.size() > folder.size() &&
         path.compare(0, folder.size(), folder) == 0;
}

std::string realPathOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool writeMode(const char* mode) {
  return mode != nullptr &&
         (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'));
}

std::string lastComponent(const std::string& file) {
  const std::size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

ConfinedIOSystem::ConfinedIOSystem(const std::string& partPath, int partFd)
    : partFd_(partFd), partKey_(normalAbsolute(partPath)) {
  const fs::path parent = fs::path(partPath).parent_path();
  const std::string folder = parent.empty() ? "." : parent.string();
  folder_ = withSlash(normalAbsolute(folder));
  const std::string real = realPathOf(folder);
  // If the folder cannot be resolved this stays empty, and openConfined then refuses everything.
  realFolder_ = real.empty() ? std::string() : withSlash(real);
  const std::size_t slash = partPath.find_last_of('/');
  shownPrefix_ = slash == std::string::npos ? std::string() : partPath.substr(0, slash + 1);
}

char ConfinedIOSystem::getOsSeparator() const {
  return '/';
}

void ConfinedIOSystem::refuse(const std::string& file, const std::string& reason) const {
  std::string shown = file;
  if (!shownPrefix_.empty() && shown.compare(0, shownPrefix_.size(), shownPrefix_) == 0) {
    shown.erase(0, shownPrefix_.size());
  }
  refusals_.push_back({lastComponent(file), "refused to read " + shown + ": " + reason});
}

void ConfinedIOSystem::found(const std::string& file) const {
  found_.insert(lastComponent(file));
}

std::string ConfinedIOSystem::refusal() const {
  // A loader may try several paths for one file. If ../a.mtl was refused but a.mtl was found, the
  // last components match and the refusal is passed over; the first one without such a match is
  // returned.
  for (const Refusal& r : refusals_) {
    if (found_.count(r.name) == 0) return r.text;
  }
  return {};
}

int ConfinedIOSystem::openConfined(const std::string& file, std::string& reason) const {
  const std::string key = normalAbsolute(file);
  // By name first, so that nothing outside the folder is even opened.
  if (!inside(key, folder_)) {
    reason = "outside the part's folder";
    return -1;
  }
  RegularFile opened = RegularFile::open(key);
  if (!opened.ok()) {
    reason = opened.error();
    return -1;
  }
  // Then by what was opened: a link inside the folder may point out of it.
  std::string where = opened.location();
  if (where.empty()) where = realPathOf(key);
  if (realFolder_.empty() || !inside(where, realFolder_)) {
    reason = "outside the part's folder (through a link)";
    return -1;
  }
  // Gives the caller a descriptor of its own to close, independent of the one held by opened.
  return dup(opened.fd());
}

bool ConfinedIOSystem::Exists(const char* file) const {
  if (file == nullptr) return false;
  if (normalAbsolute(file) == partKey_) return true;
  std::string reason;
  const int fd = openConfined(file, reason);
  if (fd < 0) {
    // A missing file is the loader's business to report; a refused one is ours.
    if (reason.find("no such file") == std::string::npos) refuse(file, reason);
    return false;
  }
  ::close(fd);
  found(file);
  return true;
}

Assimp::IOStream* ConfinedIOSystem::Open(const char* file, const char* mode) {
  if (file == nullptr) return nullptr;
  if (writeMode(mode)) {
    refuse(file, "writing is not allowed");
    return nullptr;
  }
  // Tested before the folder checks, so the part stays readable even if its path is a link out of
  // the folder. Streams made here do not own partFd_, which must stay open while they are in use.
  if (normalAbsolute(file) == partKey_) {
    struct stat st {};
    if (fstat(partFd_, &st) != 0) return nullptr;
    return new DescriptorStream(partFd_, false, static_cast<std::size_t>(st.st_size));
  }
  std::string reason;
  const int fd = openConfined(file, reason);
  if (fd < 0) {
    // The missing-file case is recognised by the words of the reason, here and in Exists, so a
    // change to that wording in RegularFile would turn missing files into recorded refusals.
    if (reason.find("no such file") == std::string::npos) refuse(file, reason);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  found(file);
  return new DescriptorStream(fd, true, static_cast<std::size_t>(st.st_size));
}

void ConfinedIOSystem::Close(Assimp::IOStream* file) {
  delete file;
}

}  // namespace varnex::import::detail
