/*
 * Spools standard input to a temporary file so that it can be read by path. resolve passes
 * ordinary names through and sends "-" to take, which reads all input, tells the format from the
 * first bytes and writes the file under a matching extension. The outcome, path or error, is kept
 * in the members and given again on later calls. The destructor removes the file, so its path must
 * not be used after that.
 */
#include "tools/varnex/StdinSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace varnex::cli {
namespace {

constexpr std::size_t kHead = 4096;  // bytes looked at to tell the format

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of text, so a text shorter than prefix compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// Whether some line of head starts with word.
bool hasLineStarting(std::string_view head, std::string_view word) {
  for (std::size_t at = 0; at < head.size();) {
    if (startsWith(head.substr(at), word)) return true;
    const std::size_t end = head.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // A signal may interrupt the call before anything is written; a short write just moves data
    // forward for the next round.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string StdinSpool::extensionOf(std::string_view head, std::uint64_t size) {
  // Binary STL has an 80-byte header, a little-endian triangle count and 50 bytes per triangle, so
  // 2 triangles make 184 bytes. It is tested before the "solid" text because a binary header may
  // start with that word too.
  if (size >= 84 && head.size() >= 84) {
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i) {
      count = (count << 8) | static_cast<unsigned char>(head[80 + static_cast<std::size_t>(i)]);
    }
    // 50ull makes the product 64-bit; a large count would overflow 32 bits.
    if (size == 84 + 50ull * count) return "stl";
  }
  if (startsWith(head, "solid") && head.find("facet") != std::string_view::npos) return "stl";
  if (startsWith(head, "ISO-10303-21")) return "step";
  if (startsWith(head, "#VRML")) return "wrl";
  if (startsWith(head, "ply\n") || startsWith(head, "ply\r\n")) return "ply";
  if (startsWith(head, "OFF")) return "off";
  if (startsWith(head, "glTF")) return "glb";
  if (startsWith(head, "PK\x03\x04")) return "3mf";
  // IGES: fixed 80-column records, the section letter in column 73 ('S' first).
  if (head.size() >= 73 && head[72] == 'S' &&
      (head.size() < 81 || head[80] == '\n' || head[80] == '\r')) {
    return "igs";
  }
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '{' &&
      head.find("\"asset\"") != std::string_view::npos) {
    return "gltf";
  }
  // Tried last, as these short line starts are the weakest evidence; both a vertex and a face line
  // are needed.
  if (hasLineStarting(head, "v ") && hasLineStarting(head, "f ")) return "obj";
  return "";
}

bool StdinSpool::take(std::string& path, std::string& error) {
  if (taken_) {
    path = path_;
    error = error_;
    return error_.empty();
  }
  // Set before reading, so a failure is remembered too: the input is consumed and cannot be read
  // again.
  taken_ = true;
  std::vector<char> bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = std::string("cannot read standard input: ") + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  std::string extension;
  if (error_.empty()) {
    extension =
        extensionOf(std::string_view(bytes.data(), std::min(bytes.size(), kHead)), bytes.size());
    if (bytes.empty()) {
      error_ = "standard input is empty";
    } else if (extension.empty()) {
      error_ = "cannot tell the format of standard input from its content (give a file name)";
    }
  }
  if (error_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // mkstemps replaces the XXXXXX in place and needs the length of what follows, dot included: 4
    // for ".stl".
    std::string name =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/varnex-stdin-XXXXXX." + extension;
    // mkstemps makes the file readable and writable by its owner only.
    const int fd = ::mkstemps(name.data(), static_cast<int>(extension.size() + 1));
    if (fd < 0) {
      error_ = std::string("cannot spool standard input: ") + std::strerror(errno);
    } else {
      // Set before writing, so the destructor also removes a file left incomplete.
      path_ = name;
      const bool written = writeAll(fd, bytes.data(), bytes.size());
      // close comes first in the condition so that it runs even after a failed write; it can
      // itself report a write error.
      if (::close(fd) != 0 || !written) {
        error_ = std::string("cannot spool standard input: ") + std::strerror(errno);
      }
    }
  }
  path = path_;
  error = error_;
  return error_.empty();
}

bool StdinSpool::resolve(const std::string& name, std::string& path, std::string& error) {
  if (name != kName) {
    path = name;
    return true;
  }
  return take(path, error);
}

StdinSpool::~StdinSpool() {
  // An empty path_ means no file was created.
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace varnex::cli
