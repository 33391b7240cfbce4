/*
 * Finds the PostgreSQL programs, runs them as child processes and manages a throwaway server whose
 * files sit in one temporary folder. start locates the binaries, makes the folder, runs initdb to
 * completion, forks the server and polls until it accepts connections; createDatabase and uri work
 * on that running server. The folder serves as socket directory and log location as well, so it
 * must outlive the server process, which the destructor ensures by its order of steps.
 */
#include "support/PostgresServer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace varnex::testing {
namespace {

constexpr const char* kPort = "5432";  // only names the socket file: no TCP port is opened

// The user and group the server runs as when the tests run as root.
bool nobody(uid_t& uid, gid_t& gid) {
  const passwd* user = getpwnam("nobody");
  if (user == nullptr) return false;
  uid = user->pw_uid;
  gid = user->pw_gid;
  return true;
}

// In a forked child: becomes nobody when root, sends output to log, runs args.
[[noreturn]] void execAs(const std::vector<std::string>& args, const std::string& log,
                         bool asNobody) {
  // The log is opened before the change of user, and O_APPEND lets initdb and the server write one
  // after the other into the same file.
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  uid_t uid = 0;
  gid_t gid = 0;
  // The groups are changed before the user, because after setuid the process no longer has the
  // right to change them.
  if (asNobody && geteuid() == 0 &&
      (!nobody(uid, gid) || setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
    // _exit rather than exit: the child must not run the parent's exit handlers or flush its
    // copied stdio buffers.
    _exit(126);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

std::string percentEncoded(const std::string& text) {
  std::string out;
  // Reading bytes as unsigned keeps values above 127 valid for isalnum and two digits wide in hex:
  // "/tmp" becomes "%2Ftmp".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::string postgresBinaries() {
  // A non-empty variable is decisive: if its folder lacks initdb the result is empty, with no
  // search of the system folders.
  if (const char* bin = std::getenv("VARNEX_POSTGRES_BIN"); bin && *bin) {
    return std::filesystem::exists(std::string(bin) + "/initdb") ? bin : "";
  }
  std::error_code ec;
  int best = -1;
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    const int version = std::atoi(name.c_str());
    // Versions compare as numbers, so 15 beats 9, which a text comparison would order the other
    // way. A missing parent folder only sets ec and leaves found empty.
    if (version > best && std::filesystem::exists(entry.path() / "bin" / "initdb", ec)) {
      best = version;
      found = (entry.path() / "bin").string();
    }
  }
  return found;
}

int runProgram(const std::vector<std::string>& args, const std::string& log, bool asNobody) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) execAs(args, log, asNobody);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by a signal also gives -1; a program that execv cannot start gives 127 from
  // execAs.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PostgresServer* PostgresServer::shared(std::string& reason) {
  // why is declared first because start fills it while server is being initialised. Both are set
  // once, so a failed start is remembered and not tried again.
  static std::string why;
  static std::unique_ptr<PostgresServer> server = start(why);
  reason = why;
  return server.get();
}

std::unique_ptr<PostgresServer> PostgresServer::start(std::string& reason) {
#ifdef VARNEX_POSTGRES_STORE_PLUGIN
  // Test programs are not beside the tool, where the store plugin is looked for.
  ::setenv("VARNEX_POSTGRES_STORE", VARNEX_POSTGRES_STORE_PLUGIN, 0);
#endif
  std::unique_ptr<PostgresServer> server(new PostgresServer);
  server->bin_ = postgresBinaries();
  if (server->bin_.empty()) {
    reason =
        "PostgreSQL is not installed (no initdb under /usr/lib/postgresql/N/bin; install "
        "postgresql-15 or set VARNEX_POSTGRES_BIN)";
    return nullptr;
  }
  const bool root = geteuid() == 0;
  uid_t uid = 0;
  gid_t gid = 0;
  if (root && !nobody(uid, gid)) {
    reason = "running as root, and there is no user nobody to run the PostgreSQL server as";
    return nullptr;
  }
  // As root the folder must be reachable by nobody: /tmp, whatever TMPDIR says.
  std::error_code ec;
  std::string base = root ? "/tmp" : std::filesystem::temp_directory_path(ec).string();
  std::string pattern = base + "/varnex-pg-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    reason = "cannot make a folder under " + base;
    return nullptr;
  }
  // Recorded at once, so that the destructor removes the folder if a later step returns early.
  server->folder_ = pattern;
  if (root && chown(pattern.c_str(), uid, gid) != 0) {
    reason = "cannot give " + pattern + " to user nobody";
    return nullptr;
  }
  const std::string data = server->folder_ + "/data";
  const std::string log = server->folder_ + "/server.log";
  if (runProgram({server->bin_ + "/initdb", "-D", data, "-U", "varnex", "-A", "trust", "--no-sync",
                  "--no-locale", "-E", "UTF8"},
                 log, true) != 0) {
    reason = "initdb failed (see " + log + ")";
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    reason = "cannot fork";
    return nullptr;
  }
  if (pid == 0) {
    // Forked here and not through runProgram, which would wait for the server to exit. The -F
    // option turns off fsync, as the data need not survive a crash.
    execAs({server->bin_ + "/postgres", "-D", data, "-k", server->folder_, "-p", kPort, "-c",
            "listen_addresses=", "-F", "-c", "max_connections=60", "-c", "shared_buffers=32MB"},
           log, true);
  }
  // Set before the wait, so that the destructor stops the server if it never becomes ready.
  server->pid_ = pid;
  // 300 rounds with a pause of 50 ms make 15 s, not counting the time the pg_isready runs take.
  for (int i = 0; i < 300; ++i) {
    if (runProgram({server->bin_ + "/pg_isready", "-q", "-h", server->folder_, "-p", kPort},
                   "/dev/null", false) == 0) {
      return server;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // The process has been reaped, so its number may be reused; -1 keeps the destructor from
      // signalling it.
      server->pid_ = -1;
      reason = "the PostgreSQL server stopped at start (see " + log + ")";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  reason = "the PostgreSQL server did not start within 15 s (see " + log + ")";
  return nullptr;
}

PostgresServer::~PostgresServer() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);  // fast shutdown: connections are closed, nothing is kept
    int status = 0;
    // Waiting for the exit keeps the server from using the folder while it is being removed.
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

// The host before the slash stays empty and the socket folder goes into the host parameter,
// encoded because of its slashes. name and password go in as given, so they must already be valid
// in a URI.
std::string PostgresServer::uri(const std::string& name, const std::string& password) const {
  return "postgresql://varnex" + (password.empty() ? "" : ":" + password) + "@/" + name +
         "?host=" + percentEncoded(folder_) + "&port=" + kPort;
}

std::string PostgresServer::createDatabase(std::string& error) {
  // The counter advances even when createdb fails, so a name is not tried twice on one server.
  const std::string name = "varnex_test_" + std::to_string(++databases_);
  const std::string log = folder_ + "/createdb.log";
  if (runProgram({bin_ + "/createdb", "-h", folder_, "-p", kPort, "-U", "varnex", name}, log,
                 false) != 0) {
    error = "createdb " + name + " failed (see " + log + ")";
    return {};
  }
  return uri(name);
}

}  // namespace varnex::testing
