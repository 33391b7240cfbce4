// The tool against a PostgreSQL index (a private server; skipped where PostgreSQL is not
// installed): indexers running at once over overlapping folders store every file once, and
// search and duplicates read the database as they read an SQLite index.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/PostgresServer.h"
#include "support/TempDir.h"
#include "tools/parts/FileHasher.h"
#include "tools/parts/IndexStore.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"

namespace {

using varnex::cli::IndexStore;
using varnex::cli::StoredPath;
using varnex::testing::PostgresServer;
using varnex::testing::TempDir;

// Part files in three folders, a copy of the same bytes in two of them.
struct Library {
  TempDir dir;
  std::vector<std::string> files;
  Library() {
    const char* folders[] = {"common", "a", "b"};
    int n = 0;
    for (const char* folder : folders) {
      for (int i = 0; i < 4; ++i, ++n) {
        const std::string name = std::string(folder) + "/part" + std::to_string(i) + ".stl";
        files.push_back(dir.Write(
            name, PartFiles::binaryStl(PartFiles::box(10.0f + n, 4.0f + (n % 3), 2.0f + n % 2))));
      }
    }
    const std::string copy = PartFiles::binaryStl(PartFiles::lShape(30, 20, 3, 12));
    files.push_back(dir.Write("a/copy.stl", copy));
    files.push_back(dir.Write("b/copy.stl", copy));
  }
  std::string folder(const std::string& name) const { return dir.File(name); }
};

// The groups of `duplicates` text, each section's groups as sets of member paths. A group's
// first member (and so the distances, measured from it) is the part stored first, which
// concurrent indexers decide among themselves: only the membership is the same whatever the
// order of storing.
std::set<std::pair<std::string, std::set<std::string>>> groupsOf(const std::string& text) {
  std::set<std::pair<std::string, std::set<std::string>>> out;
  std::string section;
  std::set<std::string> group;
  auto flush = [&] {
    if (!group.empty()) out.insert({section, group});
    group.clear();
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != ' ') {
      flush();
      section = line.substr(0, line.find(':'));
    } else if (line.rfind("  group", 0) == 0) {
      flush();
    } else if (const std::size_t slash = line.find(" /"); slash != std::string::npos) {
      group.insert(line.substr(slash + 1));
    }
  }
  flush();
  return out;
}

TEST(PostgresTool, IndexersAtOnceOverOverlappingFoldersStoreEveryFileOnce) {
  std::string reason;
  PostgresServer* server = PostgresServer::shared(reason);
  if (server == nullptr) GTEST_SKIP() << "no PostgreSQL server: " << reason;
  const std::string db = server->createDatabase(reason);
  ASSERT_FALSE(db.empty()) << reason;
  Library lib;
  const std::string common = lib.folder("common");
  const std::string a = lib.folder("a");
  const std::string b = lib.folder("b");
  // Half of them take the URI from the environment.
  const std::vector<std::vector<std::string>> runs = {
      {"index", db, common, a, "-j", "2"},      {"index", "env:VARNEX_DB", common, b, "-j", "2"},
      {"index", db, lib.dir.Path(), "-j", "2"}, {"index", "env:VARNEX_DB", a, b, common, "-j", "2"},
      {"index", db, b, a, "-j", "1"},
  };
  std::vector<pid_t> pids;
  std::vector<std::string> errors;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    errors.push_back(lib.dir.File("err" + std::to_string(i) + ".txt"));
    pids.push_back(ToolProcess::start(runs[i], lib.dir.Path(), errors.back(), "/dev/null",
                                      {"VARNEX_DB=" + db}));
  }
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const ToolProcess::Result done = ToolProcess::wait(pids[i]);
    std::ifstream err(errors[i]);
    const std::string text((std::istreambuf_iterator<char>(err)), {});
    EXPECT_EQ(done.exitCode, 0) << "run " << i << ": " << text;
  }

  std::string error;
  auto store = IndexStore::open(db, false, error);
  ASSERT_TRUE(store) << error;
  std::vector<StoredPath> paths;
  ASSERT_TRUE(store->paths(paths, error)) << error;
  // Every file once, under the hash of its own bytes; the two copies share one part.
  std::set<std::string> stored;
  std::set<std::string> hashes;
  for (const StoredPath& p : paths) {
    stored.insert(p.path);
    std::string hash;
    ASSERT_TRUE(varnex::cli::FileHasher::sha256(p.path, hash, error)) << error;
    EXPECT_EQ(p.hash, hash) << p.path;
    hashes.insert(hash);
  }
  EXPECT_EQ(paths.size(), lib.files.size());
  std::set<std::string> expected;
  for (const std::string& f : lib.files) expected.insert(std::filesystem::canonical(f).string());
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(store->count(error), static_cast<std::int64_t>(lib.files.size() - 1));
  EXPECT_EQ(hashes.size(), lib.files.size() - 1);

  // Searching and grouping the database give what they give over an SQLite index of the same
  // files (the groups' members; which member comes first follows the order of storing).
  const std::string file = lib.dir.File("same.db");
  ASSERT_EQ(ToolProcess::run({"index", file, lib.dir.Path()}, lib.dir.Path()).exitCode, 0);
  const std::string query = lib.files[5];
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"search", "-k", "5", "INDEX", query},
        std::vector<std::string>{"duplicates", "INDEX"}}) {
    std::vector<std::string> onServer = command;
    std::vector<std::string> onFile = command;
    for (std::string& arg : onServer) arg = arg == "INDEX" ? db : arg;
    for (std::string& arg : onFile) arg = arg == "INDEX" ? file : arg;
    const ToolProcess::Result server = ToolProcess::run(onServer, lib.dir.Path());
    const ToolProcess::Result local = ToolProcess::run(onFile, lib.dir.Path());
    EXPECT_EQ(server.exitCode, 0) << server.err;
    EXPECT_EQ(local.exitCode, 0) << local.err;
    EXPECT_FALSE(server.out.empty());
    if (command[0] == "duplicates") {
      EXPECT_EQ(groupsOf(server.out), groupsOf(local.out)) << server.out << local.out;
      EXPECT_FALSE(groupsOf(server.out).empty());
    } else {
      EXPECT_EQ(server.out, local.out) << command[0];
    }
  }
  const std::string page = lib.dir.File("report.html");
  const ToolProcess::Result report = ToolProcess::run({"report", db, "-o", page}, lib.dir.Path());
  ASSERT_EQ(report.exitCode, 0) << report.err;
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(html.find("b/copy.stl"), std::string::npos);
  EXPECT_NE(html.find("varnex_test_"), std::string::npos);  // the database named in the title

  // The search page over the database: its groups are those of duplicates.
  const std::string out = lib.dir.File("serve.out");
  const pid_t serve = ToolProcess::start({"serve", db, "--port", "0"}, lib.dir.Path(),
                                         lib.dir.File("serve.err"), out);
  std::string url;
  for (int i = 0; i < 600 && url.empty(); ++i) {
    std::ifstream read(out);
    std::getline(read, url);
    if (url.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(url.rfind("http://", 0), 0u) << url;
  httplib::Client client("127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)));
  const httplib::Result summary = client.Get("/api/summary");
  const httplib::Result groups = client.Get("/api/groups");
  kill(serve, SIGTERM);
  EXPECT_EQ(ToolProcess::wait(serve).exitCode, 0);
  ASSERT_TRUE(summary && groups);
  EXPECT_EQ(summary->status, 200);
  EXPECT_NE(summary->body.find("varnex_test_"), std::string::npos) << summary->body;
  EXPECT_NE(groups->body.find("b/copy.stl"), std::string::npos) << groups->body;
}

TEST(PostgresTool, MessagesShowTheLocationWithoutItsPassword) {
  std::string reason;
  PostgresServer* server = PostgresServer::shared(reason);
  if (server == nullptr) GTEST_SKIP() << "no PostgreSQL server: " << reason;
  TempDir dir;
  const std::string db = server->uri("no_such_database", "hunter2pw");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"search", db, "x.stl"}, std::vector<std::string>{"duplicates", db},
        std::vector<std::string>{"index", db, dir.Path()},
        std::vector<std::string>{"index", "--ann", db, dir.Path()}}) {
    const ToolProcess::Result run = ToolProcess::run(args, dir.Path());
    EXPECT_NE(run.exitCode, 0) << args[0];
    EXPECT_NE(run.err.find("no_such_database"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(":***@"), std::string::npos) << run.err;
  }
}

}  // namespace
