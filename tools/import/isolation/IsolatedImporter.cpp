#include "tools/import/isolation/IsolatedImporter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "tools/import/isolation/ImportWorker.h"
#include "tools/import/isolation/WorkerProtocol.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Time a worker gets to exit after its channel closed before it is killed.
constexpr auto kExitGrace = std::chrono::seconds(2);
// The most an answer may take beyond its meshes: error, warnings, node headers.
constexpr std::uint64_t kAnswerOverheadBytes = 1ull << 26;
// The most a triangle may take in an answer: three indices, three own vertices with normals.
constexpr std::uint64_t kBytesPerTriangle = 12 + 3 * 6 * 4;

enum class ReadStatus { Done, Closed, TimedOut, Failed };

ImportResult failure(std::string reason) {
  ImportResult r;
  r.error = std::move(reason);
  return r;
}

// Milliseconds left until deadline for poll (at least 0), or -1 without a deadline.
int pollTimeout(const Clock::time_point* deadline) {
  if (deadline == nullptr) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 1 << 30)));
}

// Appends exactly n bytes from fd to out, waiting no later than deadline.
ReadStatus readWithin(int fd, std::string& out, std::uint64_t n,
                      const Clock::time_point* deadline) {
  char chunk[1 << 16];
  while (n > 0) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, pollTimeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReadStatus::Failed;
    if (ready == 0) return ReadStatus::TimedOut;
    const ssize_t r =
        ::read(fd, chunk, static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof chunk)));
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r < 0) return errno == ECONNRESET ? ReadStatus::Closed : ReadStatus::Failed;
    if (r == 0) return ReadStatus::Closed;
    out.append(chunk, static_cast<std::size_t>(r));
    n -= static_cast<std::uint64_t>(r);
  }
  return ReadStatus::Done;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a dead worker gives EPIPE instead of a SIGPIPE that would end the tool.
    const ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    sent += static_cast<std::size_t>(w);
  }
  return true;
}

// Waits for pid; with kill set it is killed first. Without, it gets kExitGrace to exit on its
// own. Gives the wait status, or -1 when it could not be reaped.
int reap(pid_t pid, bool kill) {
  if (kill) ::kill(pid, SIGKILL);
  const auto giveUp = Clock::now() + kExitGrace;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, kill ? 0 : WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (Clock::now() >= giveUp) {
      kill = true;
      ::kill(pid, SIGKILL);
      continue;
    }
    // A worker whose channel closed exits within a millisecond or so; short naps keep that
    // from adding to the tool's own end.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::string endText(int status) {
  if (status >= 0 && WIFSIGNALED(status)) {
    return "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
  }
  if (status >= 0 && WIFEXITED(status)) {
    return "the import worker exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return "the import worker ended";
}

}  // namespace

IsolatedImporter::IsolatedImporter(Settings settings) : settings_(std::move(settings)) {}

IsolatedImporter::~IsolatedImporter() {
  std::vector<Worker> idle;
  {
    std::lock_guard lock(mutex_);
    idle.swap(idle_);
  }
  // Close every channel first so that the workers end together, then reap them.
  for (Worker& w : idle) ::close(w.fd);
  for (Worker& w : idle) reap(w.pid, false);
}

std::size_t IsolatedImporter::idleWorkers() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t IsolatedImporter::workersStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

IsolatedImporter::Worker IsolatedImporter::spawn(std::string& error) {
  if (settings_.command.empty()) {
    error =
        "cannot start the import worker: " +
        (settings_.unavailable.empty() ? std::string("no worker program") : settings_.unavailable);
    return {};
  }
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    error = std::string("cannot start the import worker: ") + std::strerror(errno);
    return {};
  }
  // dup2 onto the same number would keep close-on-exec set; move the child's end out of the way.
  if (sv[1] == ImportWorker::kChannelFd) {
    const int moved = ::fcntl(sv[1], F_DUPFD_CLOEXEC, ImportWorker::kChannelFd + 1);
    ::close(sv[1]);
    sv[1] = moved;
  }
  std::vector<std::string> args = settings_.command;
  args.push_back("--memory-mib");
  args.push_back(std::to_string(settings_.memoryMiB));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, sv[1], ImportWorker::kChannelFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The worker starts with no blocked signal and default SIGPIPE whatever the calling thread has.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc =
      sv[1] < 0 ? errno : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (sv[1] >= 0) ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    error = std::string("cannot start the import worker: ") + std::strerror(rc);
    return {};
  }
  {
    std::lock_guard lock(mutex_);
    ++started_;
  }
  return {pid, sv[0]};
}

IsolatedImporter::Worker IsolatedImporter::acquire(std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      Worker w = idle_.back();
      idle_.pop_back();
      return w;
    }
  }
  return spawn(error);
}

void IsolatedImporter::release(Worker worker) {
  std::lock_guard lock(mutex_);
  idle_.push_back(worker);
}

ImportResult IsolatedImporter::exchange(Worker& worker, const std::string& path,
                                        const ImportOptions& options, bool& keep, bool& sent) {
  keep = false;
  sent = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(settings_.timeoutSeconds);
  const Clock::time_point* limit = settings_.timeoutSeconds > 0 ? &deadline : nullptr;
  if (!sendAll(worker.fd, WorkerProtocol::encodeRequest(path, options, settings_.maxTriangles))) {
    return failure(endText(reap(worker.pid, false)));
  }
  sent = true;
  std::string head;
  ReadStatus status = readWithin(worker.fd, head, WorkerProtocol::kHeaderBytes, limit);
  std::uint64_t payloadBytes = 0;
  std::string payload;
  if (status == ReadStatus::Done) {
    // The solids come beside the whole part, each within the same triangle limit.
    const std::uint64_t cap = kAnswerOverheadBytes +
                              (options.solids ? 2 : 1) * settings_.maxTriangles * kBytesPerTriangle;
    if (!WorkerProtocol::readHeader(head, false, payloadBytes) || payloadBytes > cap) {
      reap(worker.pid, true);
      return failure("malformed answer from the import worker (bad header)");
    }
    status = readWithin(worker.fd, payload, payloadBytes, limit);
  }
  switch (status) {
    case ReadStatus::Done:
      break;
    case ReadStatus::TimedOut:
      reap(worker.pid, true);
      return failure("timed out after " + std::to_string(settings_.timeoutSeconds) + " s");
    case ReadStatus::Closed:
      return failure(endText(reap(worker.pid, false)));
    case ReadStatus::Failed:
      reap(worker.pid, true);
      return failure("lost the import worker");
  }
  WorkerProtocol::AnswerLimits limits;
  limits.maxTriangles = settings_.maxTriangles;
  WorkerProtocol::Limit hit = WorkerProtocol::Limit::None;
  ImportResult result = WorkerProtocol::decodeAnswer(payload, limits, hit);
  const bool malformed = result.error.starts_with("malformed answer");
  // A worker that ran out of memory may hold a damaged heap; one that broke the format is not
  // trusted with another file.
  keep = hit == WorkerProtocol::Limit::None && !malformed;
  if (!keep) reap(worker.pid, true);
  return result;
}

ImportResult IsolatedImporter::importFile(const std::string& path, const ImportOptions& options) {
  // A worker kept idle may have been ended from outside; one retry with a fresh worker then.
  for (int attempt = 0;; ++attempt) {
    std::string error;
    Worker worker = acquire(error);
    if (worker.pid < 0) return failure(error);
    bool keep = false;
    bool sent = false;
    ImportResult result = exchange(worker, path, options, keep, sent);
    if (keep) {
      release(worker);
    } else {
      ::close(worker.fd);
    }
    if (sent || attempt > 0) return result;
  }
}
