#include "tools/import/isolation/LimitedChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "tools/import/isolation/ImportWorker.h"

#if defined(__SANITIZE_ADDRESS__)
#define VARNEX_CHILD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEX_CHILD_ASAN 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The first byte the child writes: how work ended.
constexpr char kReturned = 'R';
constexpr char kOutOfMemory = 'M';
constexpr char kThrew = 'T';

void limitAddressSpace(unsigned long mib) {
#ifdef VARNEX_CHILD_ASAN
  // AddressSanitizer reserves terabytes of shadow address space; a limit would stop it at once.
  (void)mib;
#else
  if (mib == 0) return;
  const rlim_t bytes = static_cast<rlim_t>(mib) << 20;
  const struct rlimit limit { bytes, bytes };
  ::setrlimit(RLIMIT_AS, &limit);
#endif
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
}

[[noreturn]] void runChild(int fd, const std::function<std::string()>& work,
                           const LimitedChild::Limits& limits) {
  // What the child prints on standard output (library messages) goes to standard error: only
  // the answer is its result.
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  limitAddressSpace(limits.memoryMiB);
  char how = kReturned;
  std::string bytes;
  try {
    bytes = work();
  } catch (const std::bad_alloc&) {
    how = kOutOfMemory;
    bytes.clear();
  } catch (const std::exception& e) {
    how = kThrew;
    bytes = e.what();
  } catch (...) {
    how = kThrew;
    bytes = "unknown exception";
  }
  writeAll(fd, std::string_view(&how, 1));
  writeAll(fd, bytes);
  ::close(fd);
  std::fflush(nullptr);
  // A normal exit, so that a sanitized build checks the child for leaks too.
  std::exit(0);
}

// Reads fd to its end unless the deadline (null: none) passes first; false then.
bool readToEnd(int fd, std::string& out, const Clock::time_point* deadline) {
  char chunk[64 * 1024];
  for (;;) {
    int wait = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    struct pollfd p {
      fd, POLLIN, 0
    };
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;  // the deadline is checked above
    const ssize_t r = ready < 0 ? -1 : ::read(fd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return true;  // end, or an error: what the child's end says tells the rest
    out.append(chunk, static_cast<std::size_t>(r));
  }
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

LimitedChild::Outcome LimitedChild::run(const std::function<std::string()>& work,
                                        const Limits& limits) {
  Outcome outcome;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    outcome.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
    return outcome;
  }
  std::fflush(nullptr);  // else the child would write what waits in the buffers once more
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.failure = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    runChild(fds[1], work, limits);
  }
  ::close(fds[1]);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.timeoutSeconds);
  std::string answer;
  const bool ended = readToEnd(fds[0], answer, limits.timeoutSeconds > 0 ? &deadline : nullptr);
  ::close(fds[0]);
  if (!ended) {
    ::kill(pid, SIGKILL);
    reap(pid);
    outcome.failure = "timed out after " + std::to_string(limits.timeoutSeconds) + " s";
    return outcome;
  }
  // The answer is complete once the child closed its end; it may still be exiting.
  const int status = reap(pid);
  if (WIFSIGNALED(status)) {
    outcome.failure = "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    outcome.failure = "exited with status " + std::to_string(WEXITSTATUS(status));
  } else if (answer.empty()) {
    outcome.failure = "ended without an answer";
  } else if (answer[0] == kOutOfMemory) {
    outcome.failure = limits.memoryMiB > 0
                          ? "over the memory limit of " + ImportWorker::memoryText(limits.memoryMiB)
                          : "out of memory";
  } else if (answer[0] == kThrew) {
    outcome.failure = "failed: " + answer.substr(1);
  } else {
    outcome.finished = true;
    outcome.output = answer.substr(1);
  }
  return outcome;
}
