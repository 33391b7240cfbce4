#include "tools/varnex/ErrorStream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace varnex::cli {
namespace {

// Standard error is one per process, so its state is too.
struct State {
  std::mutex mutex;
  int source = -1;
  bool atLineStart = true;
};

State& state() {
  static State s;
  return s;
}

// Writes every byte to descriptor 2 (a failure there has nowhere to be reported) and notes how
// the text ended. Called with the mutex held.
void emitLocked(State& s, std::string_view bytes) {
  if (bytes.empty()) return;
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  s.atLineStart = bytes.back() == '\n';
}

enum class Drain { Empty, Closed, Failed };

// Forwards what the source holds now, without waiting. Called with the mutex held.
Drain drainLocked(State& s) {
  if (s.source < 0) return Drain::Failed;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(s.source, buffer, sizeof buffer);
    if (n > 0) {
      emitLocked(s, std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) return Drain::Closed;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Drain::Empty : Drain::Failed;
  }
}

}  // namespace

void ErrorStream::line(std::string_view text) {
  // Outside the lock: a flush into a full pipe waits for the forwarder, which needs the lock.
  std::fflush(stdout);
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.source >= 0) drainLocked(s);
  if (!s.atLineStart) emitLocked(s, "\n");
  emitLocked(s, text);
  if (text.empty() || text.back() != '\n') emitLocked(s, "\n");
}

void ErrorStream::write(std::string_view bytes) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  emitLocked(s, bytes);
}

bool ErrorStream::atLineStart() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.atLineStart;
}

void ErrorStream::forwardFrom(int fd) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.source = fd;
}

bool ErrorStream::pump() {
  State& s = state();
  int fd;
  {
    std::lock_guard lock(s.mutex);
    fd = s.source;
  }
  if (fd < 0) return false;
  // Waiting happens outside the lock; another thread may drain the pipe meanwhile, which leaves
  // nothing to read here and is fine.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, -1) < 0) return errno == EINTR;
  std::lock_guard lock(s.mutex);
  if (s.source != fd) return false;
  return drainLocked(s) == Drain::Empty;
}

}  // namespace varnex::cli
