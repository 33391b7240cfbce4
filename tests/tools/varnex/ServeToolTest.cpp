// `varnex serve` end to end: the page's answers are those of search and duplicates on the same
// index, uploads are imported like query files, the index is left as it was, and the server
// stops cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"

namespace {

using varnex::testing::TempDir;
using Json = nlohmann::json;

const std::string kSamples = VARNEX_SAMPLES;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of dir and its bytes.
std::map<std::string, std::string> contentsOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) out[e.path().filename().string()] = readFile(e.path().string());
  }
  return out;
}

// The index of the samples, with pictures, made once for every test.
class ServeToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    indexDir_ = new TempDir();
    database_ = indexDir_->File("parts.sqlite");
    const ToolProcess::Result r =
        ToolProcess::run({"index", database_, kSamples, "--thumbnails", "-q"}, indexDir_->Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete indexDir_;
    indexDir_ = nullptr;
  }

  // Starts the server of database with extra arguments (as the user nobody when unprivileged
  // and run as root, its uploads under uploads); its address in url_ once it listens.
  void start(const std::vector<std::string>& extra = {}, const std::string& database = database_,
             bool unprivileged = false, const std::string& uploads = "") {
    std::vector<std::string> args = {"serve", database, "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    outFile_ = work_.File("serve.out");
    errFile_ = work_.File("serve.err");
    pid_ = ToolProcess::start(args, "/", errFile_, outFile_,
                              {"TMPDIR=" + (uploads.empty() ? uploadsParent() : uploads)},
                              unprivileged);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = readFile(outFile_);
      if (out.find('\n') != std::string::npos) {
        url_ = out.substr(0, out.find('\n'));
        // http://HOST:PORT/, reached through loopback whatever the host.
        ASSERT_EQ(url_.rfind("http://", 0), 0u) << url_;
        ASSERT_EQ(url_.back(), '/') << url_;
        port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(60);
        return;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "serve ended: " << readFile(errFile_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "serve gave no address: " << readFile(errFile_);
  }
  // Sends SIGTERM and gives the exit status.
  int stop() {
    if (pid_ < 0) return -1;
    kill(pid_, SIGTERM);
    const ToolProcess::Result r = ToolProcess::wait(pid_);
    pid_ = -1;
    return r.exitCode;
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      ToolProcess::wait(pid_);
    }
  }
  std::string uploadsParent() const { return work_.File(""); }

  Json getJson(const std::string& path, int status = 200) {
    httplib::Result r = client_->Get(path.c_str());
    EXPECT_TRUE(r) << path;
    if (!r) return Json();
    EXPECT_EQ(r->status, status) << path << ": " << r->body;
    return Json::parse(r->body);
  }
  httplib::Result upload(const std::string& bytes, const std::string& name) {
    return client_->Post(("/api/search?name=" + name).c_str(), bytes, "application/octet-stream");
  }
  // search's JSON hits of the file.
  static Json searchHits(const std::string& file, int k = 10) {
    const ToolProcess::Result r = ToolProcess::run(
        {"search", database_, file, "--json", "-k", std::to_string(k)}, indexDir_->Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Json::parse(r.out)["hits"];
  }

  static TempDir* indexDir_;
  static std::string database_;
  TempDir work_;
  std::string outFile_;
  std::string errFile_;
  std::string url_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::unique_ptr<httplib::Client> client_;
};

TempDir* ServeToolTest::indexDir_ = nullptr;
std::string ServeToolTest::database_;

void expectSameHits(const Json& served, const Json& searched) {
  ASSERT_EQ(served.size(), searched.size());
  for (std::size_t i = 0; i < served.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(served[i]["id"], searched[i]["id"]);
    EXPECT_EQ(served[i]["paths"], searched[i]["paths"]);
    EXPECT_EQ(served[i]["distance"], searched[i]["distance"]);
    EXPECT_EQ(served[i]["size_ratio"], searched[i]["size_ratio"]);
    EXPECT_EQ(served[i]["relation"], searched[i]["match"]);
  }
}

TEST_F(ServeToolTest, UploadsGiveTheHitsSearchGives) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const char* sample : {"bracket.stl", "flange.step", "bracket-mirror.stl"}) {
    SCOPED_TRACE(sample);
    const std::string file = kSamples + "/" + sample;
    httplib::Result r = upload(readFile(file), sample);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const Json answer = Json::parse(r->body);
    expectSameHits(answer["hits"], searchHits(file));
    EXPECT_EQ(answer["query"]["picture"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  }
  // A name without a known extension: the content tells the format.
  httplib::Result r = upload(readFile(kSamples + "/flange.stl"), "part");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(stop(), 0);
}

TEST_F(ServeToolTest, NeighboursAreSearchsHitsOfTheStoredPartWithoutIt) {
  ASSERT_NO_FATAL_FAILURE(start({"-k", "3"}));
  for (const char* sample : {"bracket.step", "flange.igs"}) {
    SCOPED_TRACE(sample);
    // The file's own part is its nearest (distance 0): its id is the first hit.
    const Json all = searchHits(kSamples + "/" + sample, 4);
    std::int64_t id = 0;
    for (const Json& h : all) {
      if (h["path"].get<std::string>().ends_with(sample)) id = h["id"].get<std::int64_t>();
    }
    ASSERT_NE(id, 0);
    Json expected = Json::array();
    for (const Json& h : all) {
      if (h["id"] != id && expected.size() < 3) expected.push_back(h);
    }
    const Json served = getJson("/api/parts/" + std::to_string(id) + "/neighbours");
    EXPECT_EQ(served["part"], id);
    const Json& hits = served["hits"];
    ASSERT_EQ(hits.size(), expected.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i]["id"], expected[i]["id"]);
      EXPECT_NEAR(hits[i]["distance"].get<double>(), expected[i]["distance"].get<double>(), 1e-6);
    }
  }
  getJson("/api/parts/999999/neighbours", 404);
  EXPECT_EQ(stop(), 0);
}

TEST_F(ServeToolTest, GroupsAndPicturesAreThoseOfTheIndex) {
  ASSERT_NO_FATAL_FAILURE(start());
  const ToolProcess::Result dup =
      ToolProcess::run({"duplicates", database_, "--json"}, indexDir_->Path());
  ASSERT_EQ(dup.exitCode, 0) << dup.err;
  // In the order the sections are written.
  const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(dup.out)["sections"];
  const Json served = getJson("/api/groups")["sections"];
  std::vector<nlohmann::ordered_json> expectedSections;
  for (const auto& [key, groups] : expected.items()) expectedSections.push_back(groups);
  ASSERT_EQ(served.size(), expectedSections.size());
  std::size_t members = 0;
  for (std::size_t s = 0; s < served.size(); ++s) {
    const Json& groups = served[s]["groups"];
    ASSERT_EQ(groups.size(), expectedSections[s].size()) << served[s]["title"];
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const Json& mine = groups[g]["members"];
      const nlohmann::ordered_json& theirs = expectedSections[s][g]["members"];
      ASSERT_EQ(mine.size(), theirs.size());
      for (std::size_t m = 0; m < mine.size(); ++m) {
        EXPECT_EQ(mine[m]["id"].get<std::int64_t>(), theirs[m]["id"].get<std::int64_t>());
        EXPECT_EQ(mine[m]["relation"].get<std::string>(), theirs[m]["relation"].get<std::string>());
        EXPECT_EQ(mine[m]["paths"].get<std::vector<std::string>>(),
                  theirs[m]["paths"].get<std::vector<std::string>>());
        ++members;
      }
    }
  }
  // The samples hold copies and a mirror image: some groups must be there.
  EXPECT_GT(members, 0u);

  // Each part's picture is the stored one, byte for byte.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT part_id, png FROM thumbnails", -1, &s, nullptr),
            SQLITE_OK);
  int pictures = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    const std::string id = std::to_string(sqlite3_column_int64(s, 0));
    const std::string png(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                          static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
    httplib::Result r = client_->Get(("/pictures/" + id + ".png").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, png) << "part " << id;
    ++pictures;
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  EXPECT_GT(pictures, 0);
  EXPECT_EQ(stop(), 0);
}

TEST_F(ServeToolTest, BadUploadsAreExplained) {
  ASSERT_NO_FATAL_FAILURE(start({"--max-upload", "0.01"}));
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    int status;
  };
  const Case cases[] = {
      {"no part format", "just some words", "notes.txt", 415},
      {"truncated binary STL", PartFiles::binaryStl(PartFiles::box(1, 1, 1)).substr(0, 90),
       "box.stl", 422},
      {"over --max-upload", PartFiles::binaryStl(PartFiles::box(1, 1, 1, 8)), "box.stl", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Result r = upload(c.bytes, c.name);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    EXPECT_FALSE(Json::parse(r->body)["error"].get<std::string>().empty());
  }
  // The server goes on answering.
  getJson("/api/summary");
  EXPECT_EQ(stop(), 0);
}

// The files beside the index but SQLite's shared-memory file, which any reader of a WAL
// database sets up, and the vector file a search keeps beside the index (a copy of its vectors,
// rebuilt whenever the index changes); a write-ahead log, if there is one, must stay empty.
std::map<std::string, std::string> indexFiles(const std::string& dir) {
  std::map<std::string, std::string> files = contentsOf(dir);
  files.erase("parts.sqlite-shm");
  files.erase("parts.sqlite.vectors");
  if (files.count("parts.sqlite-wal") && files["parts.sqlite-wal"].empty()) {
    files.erase("parts.sqlite-wal");
  }
  return files;
}

TEST_F(ServeToolTest, IndexIsLeftAsItWasAndUploadsAreRemoved) {
  const std::map<std::string, std::string> before = indexFiles(indexDir_->Path());
  ASSERT_EQ(before.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(start());
  getJson("/api/groups");
  getJson("/api/parts/1/neighbours");
  httplib::Result r = upload(readFile(kSamples + "/bracket.stl"), "bracket.stl");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(indexFiles(indexDir_->Path()) == before);
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(indexFiles(indexDir_->Path()) == before);
  // Nothing of the uploads is left in the temporary directory the server was given.
  for (const auto& e : std::filesystem::directory_iterator(uploadsParent())) {
    EXPECT_EQ(e.path().filename().string().rfind("varnex-serve-", 0), std::string::npos)
        << e.path();
  }
}

TEST_F(ServeToolTest, ServesAnIndexOnAShareItCannotWrite) {
  namespace fs = std::filesystem;
  // A file server's share: a read-only index in a folder nobody may write, reachable by all.
  TempDir dir;
  const std::string shared = dir.File("shared");
  const std::string uploads = dir.File("uploads");
  fs::create_directories(shared);
  fs::create_directories(uploads);
  const std::string db = shared + "/parts.sqlite";
  fs::copy_file(database_, db);
  const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.Path(), reachable);
  fs::permissions(uploads, fs::perms::all);
  fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(shared, reachable & ~fs::perms::owner_write);
  for (fs::path p = fs::path(dir.Path()).parent_path(); geteuid() == 0 && p != p.root_path();
       p = p.parent_path()) {
    if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none) {
      fs::permissions(shared, fs::perms::owner_all);
      GTEST_SKIP() << p << " is closed to other users; set TMPDIR to a folder they can reach";
    }
  }
  ASSERT_NO_FATAL_FAILURE(start({}, db, true, uploads));
  const Json groups = getJson("/api/groups");
  EXPECT_FALSE(groups["sections"].empty());
  httplib::Result r = upload(readFile(kSamples + "/flange.stl"), "flange.stl");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(stop(), 0) << readFile(errFile_);
  EXPECT_FALSE(fs::exists(db + "-wal"));
  EXPECT_FALSE(fs::exists(db + "-shm"));
  EXPECT_TRUE(fs::is_empty(uploads));
  fs::permissions(shared, fs::perms::owner_all);
}

TEST_F(ServeToolTest, AnotherThanALoopbackAddressIsWarnedAbout) {
  ASSERT_NO_FATAL_FAILURE(start({"--host", "0.0.0.0"}));
  // Reached through loopback all the same, under a name of the machine the server cannot know.
  httplib::Result r =
      client_->Get("/api/summary", {{"Host", "parts-server.example:" + std::to_string(port_)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(stop(), 0);
  EXPECT_NE(readFile(errFile_).find("not a loopback address"), std::string::npos)
      << readFile(errFile_);
}

TEST_F(ServeToolTest, RefusesWhatItCannotServe) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // A port taken by a listener of this test.
  httplib::Server taken;
  const int port = taken.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  const Case cases[] = {
      {{"serve", dir.File("missing.sqlite")}, "no such index"},
      {{"serve", dir.Write("junk.sqlite", "not a database at all, not at all")}, "junk.sqlite"},
      {{"serve", database_, "--port", std::to_string(port)}, "cannot listen"},
      {{"serve", database_, "--host", "256.1.1.1", "--port", "0"}, "cannot listen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ToolProcess::Result r = ToolProcess::run(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
