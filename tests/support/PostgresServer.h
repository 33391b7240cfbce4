#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace varnex::testing {

// A private PostgreSQL server for a test program: its own data folder and Unix socket in a
// temporary folder, no TCP port, trust authentication for user "varnex"; stopped and removed
// with the object. Run as root, the server runs as user nobody (the server refuses root).
class PostgresServer {
 public:
  // The program's one server, started on first use; null, with the reason in reason (the same
  // on every call), when PostgreSQL is not installed or the server cannot start.
  static PostgresServer* shared(std::string& reason);
  // Starts a server; null, with the reason in reason, as shared.
  static std::unique_ptr<PostgresServer> start(std::string& reason);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // A new empty database, as a connection URI; empty, with the reason in error, when it cannot
  // be made.
  std::string createDatabase(std::string& error);
  // The URI of database name with a password in it (trust authentication ignores it).
  std::string uri(const std::string& name, const std::string& password = "") const;

 private:
  PostgresServer() = default;
  std::string bin_;
  std::string folder_;
  pid_t pid_ = -1;
  int databases_ = 0;
};

// The folder of the PostgreSQL server programs (VARNEX_POSTGRES_BIN, or the newest
// /usr/lib/postgresql/N/bin); empty when none holds initdb.
std::string postgresBinaries();
// Runs program with args, as user nobody when root and asNobody, its output into log; its exit
// status (-1 when it could not run).
int runProgram(const std::vector<std::string>& args, const std::string& log, bool asNobody);

}  // namespace varnex::testing
