/*
 * Runs the worker process of isolated imports. run checks the arguments and the channel, redirects
 * standard output, sets the memory limit and starts the parent watch before serve handles the
 * first request. serve then loops: read a header and payload, import, check the triangle limits,
 * encode and send one answer. A failed import becomes an answer with an error and the loop goes
 * on, while a broken frame ends the worker with status 2, since the next frame's start can no
 * longer be found.
 */
#include "tools/import/isolation/ImportWorker.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <thread>

#include "tools/import/isolation/WorkerProtocol.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature, so both are asked.
#define VARNEX_WORKER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEX_WORKER_ASAN 1
#endif
#endif

namespace {

// Requests are a path and a few numbers; anything larger is not from the tool.
constexpr std::uint64_t kMaxRequestBytes = 1 << 20;

// Reads exactly n bytes; 0 at a clean end before the first byte, -1 on error or a cut frame.
int readAll(int fd, char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // An end after some bytes is a cut frame; only one before the first byte is a normal close.
    if (r == 0) return got == 0 ? 0 : -1;
    got += static_cast<std::size_t>(r);
  }
  return 1;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a tool that went away gives EPIPE here instead of killing the worker.
    const ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    sent += static_cast<std::size_t>(w);
  }
  return true;
}

bool limitAddressSpace(unsigned long mib) {
#ifdef VARNEX_WORKER_ASAN
  // AddressSanitizer reserves terabytes of shadow address space; a limit would stop it at once.
  (void)mib;
  return true;
#else
  if (mib == 0) return true;
  const rlim_t bytes = static_cast<rlim_t>(mib) << 20;
  // Soft and hard limit are both set, so library code cannot simply raise the soft one again.
  // Allocations past it fail, which C++ code sees as std::bad_alloc.
  const struct rlimit limit { bytes, bytes };
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

ImportResult importGuarded(const ImportWorker::ImportFunction& import, const std::string& path,
                           const ImportOptions& options) {
  try {
    return import(path, options);
  } catch (const std::bad_alloc&) {
    ImportResult r;
    // serve compares against this exact text to name the memory limit; change both together.
    r.error = "out of memory";
    return r;
  } catch (const std::exception& e) {
    ImportResult r;
    r.error = std::string("import failed: ") + e.what();
    return r;
  }
}

// Ends the worker once the tool that started it is gone, even in the middle of an import that
// never returns (the tool can no longer kill it then).
void watchParent() {
  const pid_t parent = ::getppid();
  std::thread([parent] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // When the parent ends, the system gives this process a new one, so the number changes.
      // _exit runs no destructors or exit handlers, which could wait for the stuck import.
      if (::getppid() != parent) ::_exit(3);
    }
  }).detach();
}

}  // namespace

// Whole GiB are shortened: 2048 gives "2 GiB", but 1536 stays "1536 MiB".
std::string ImportWorker::memoryText(unsigned long mib) {
  if (mib % 1024 == 0) return std::to_string(mib / 1024) + " GiB";
  return std::to_string(mib) + " MiB";
}

int ImportWorker::serve(int fd, const ImportFunction& import, unsigned long memoryMiB) {
  for (;;) {
    char head[WorkerProtocol::kHeaderBytes];
    const int got = readAll(fd, head, sizeof head);
    if (got == 0) return 0;
    std::uint64_t payloadBytes = 0;
    if (got < 0 ||
        !WorkerProtocol::readHeader(std::string_view(head, sizeof head), true, payloadBytes) ||
        payloadBytes > kMaxRequestBytes) {
      return 2;
    }
    std::string payload(static_cast<std::size_t>(payloadBytes), '\0');
    // A header was already read, so even a clean close here (0) is a cut frame.
    if (readAll(fd, payload.data(), payload.size()) != 1) return 2;
    std::string path;
    ImportOptions options;
    std::uint64_t maxTriangles = 0;
    if (!WorkerProtocol::decodeRequest(payload, path, options, maxTriangles)) return 2;

    ImportResult result = importGuarded(import, path, options);
    WorkerProtocol::Limit limit = WorkerProtocol::Limit::None;
    // Without a limit set, the plain "out of memory" is kept, as there is no limit to name.
    if (!result.ok() && result.error == "out of memory" && memoryMiB > 0) {
      result.error = "over the memory limit of " + memoryText(memoryMiB);
      limit = WorkerProtocol::Limit::Memory;
    }
    const std::uint64_t triangles = WorkerProtocol::triangleCount(result.rep.get());
    const std::uint64_t solidTriangles = WorkerProtocol::triangleCount(result.solids);
    // The part and its solids are each held to maxTriangles, not their sum: with a limit of 100,
    // 80 in the part and 80 in the solids pass.
    if (result.ok() && triangles > maxTriangles) {
      result.rep.reset();
      result.error = "over the limit of " + std::to_string(maxTriangles) + " triangles (" +
                     std::to_string(triangles) + " in the part)";
    } else if (result.ok() && solidTriangles > maxTriangles) {
      result.rep.reset();
      result.error = "over the limit of " + std::to_string(maxTriangles) + " triangles (" +
                     std::to_string(solidTriangles) + " in its solids)";
    }
    // Also covers the limit errors set just above, so no solids go out with an error.
    if (!result.ok()) result.solids.clear();
    std::string answer;
    try {
      // Encoding needs memory on top of the meshes, so it can run out even after a good import.
      answer = WorkerProtocol::encodeAnswer(result, limit);
    } catch (const std::bad_alloc&) {
      ImportResult failed;
      failed.error = memoryMiB > 0 ? "over the memory limit of " + memoryText(memoryMiB)
                                   : std::string("out of memory");
      // The meshes are freed first to leave room for encoding the short error answer.
      result.rep.reset();
      result.solids.clear();
      answer = WorkerProtocol::encodeAnswer(failed, WorkerProtocol::Limit::Memory);
    }
    // Freed before the send, which may block, and before the wait for the next request, so an idle
    // worker holds no meshes.
    result.rep.reset();
    result.solids.clear();
    // A failed send is taken as the tool having gone, which is a normal end.
    if (!writeAll(fd, answer)) return 0;
  }
}

int ImportWorker::run(int argc, char** argv, const ImportFunction& import) {
  unsigned long memoryMiB = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The option as last argument, without a value, falls through to the error status.
    if (arg == "--memory-mib" && i + 1 < argc) {
      char* end = nullptr;
      // strtoul reports overflow only through errno, so it must be cleared beforehand.
      errno = 0;
      memoryMiB = std::strtoul(argv[++i], &end, 10);
      if (errno != 0 || end == argv[i] || *end != '\0') return 2;
    } else {
      return 2;
    }
  }
  struct stat channel {};
  // Started by hand, descriptor 3 is normally no socket, and the user gets a message instead of a
  // failing read.
  if (::fstat(kChannelFd, &channel) != 0 || !S_ISSOCK(channel.st_mode)) {
    std::fprintf(stderr, "varnex: the import worker is started by the tool itself\n");
    return 2;
  }
  // Text still buffered must leave through the old standard output before dup2 replaces it.
  std::fflush(stdout);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 2;
  if (!limitAddressSpace(memoryMiB)) return 2;
  watchParent();
  return serve(kChannelFd, import, memoryMiB);
}
