// The behaviours every index store shares, run against an SQLite file and a PostgreSQL database
// (a private server, skipped where PostgreSQL is not installed), and what only the server has:
// writers at once, and connection texts that never show a password.
#include "tools/parts/IndexStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>
#include <unordered_set>
#include <vector>

#include "signature/PLMSimilarKeys.h"
#include "support/EnvGuard.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"
#include "tools/parts/detail/ConnectionText.h"

namespace varnex::cli {
namespace {

using varnex::testing::PostgresServer;
using varnex::testing::TempDir;

constexpr int kVersion = 418;

PartSignature part(const std::string& signature, const std::string& precond = "10 4 2",
                   const std::string& code = "") {
  PartSignature p;
  p.file = "part.stl";
  p.entries = {{PLMSimilarKeys::kTriangleCount, "12"},
               {PLMSimilarKeys::kSignature, signature},
               {PLMSimilarKeys::kPrecondition, precond},
               {PLMSimilarKeys::kShapeHashKey, "abc"}};
  if (!code.empty()) p.entries.emplace_back(PLMSimilarKeys::kCode, code);
  return p;
}

enum class Kind { Sqlite, Postgres };

std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::Sqlite ? "Sqlite" : "Postgres";
}

// A fresh, empty index location of the store under test.
class IndexStoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::Sqlite) {
      location_ = dir_.File("index.db");
      return;
    }
    std::string reason;
    PostgresServer* server = PostgresServer::shared(reason);
    if (server == nullptr) GTEST_SKIP() << "no PostgreSQL server: " << reason;
    location_ = server->createDatabase(reason);
    ASSERT_FALSE(location_.empty()) << reason;
  }
  std::unique_ptr<IndexStore> open(bool writable) {
    std::string error;
    auto store = IndexStore::open(location_, writable, error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  TempDir dir_;
  std::string location_;
};

TEST_P(IndexStoreTest, StoresAPartAndReadsItBackAfterReopening) {
  // Paths are data: quotes, SQL and bytes that are not UTF-8 come back unchanged.
  const std::string path =
      "/parts/o'brien\"; DROP TABLE parts; --/br\xff\xfe"
      "acket \xc3\xa9.stl";
  {
    auto store = open(true);
    ASSERT_TRUE(store);
    std::string error;
    EXPECT_EQ(store->add("h1", path, part("0.25 -0.25 0.5", "10 4 2", "C1"), kVersion, error),
              IndexStore::AddResult::Added)
        << error;
  }
  auto store = open(false);
  ASSERT_TRUE(store);
  std::string error;
  EXPECT_EQ(store->count(error), 1);
  IndexVectors v;
  ASSERT_TRUE(store->loadVectors(3, v, error)) << error;
  ASSERT_EQ(v.ids.size(), 1u);
  EXPECT_EQ(v.values, (std::vector<float>{0.25f, -0.25f, 0.5f}));
  EXPECT_EQ(v.preconditions, (std::vector<float>{10, 4, 2}));
  std::vector<std::string> paths;
  ASSERT_TRUE(store->pathsOf(v.ids[0], paths, error)) << error;
  EXPECT_EQ(paths, (std::vector<std::string>{path}));
  PartSignature back;
  ASSERT_TRUE(store->entriesOf(v.ids[0], back, error)) << error;
  EXPECT_EQ(back.entries, part("0.25 -0.25 0.5", "10 4 2", "C1").entries);
  std::vector<SpecificationCount> specs;
  ASSERT_TRUE(store->specifications(specs, error)) << error;
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].specification, (SpecificationId{kVersion, "C1"}));
  EXPECT_EQ(specs[0].parts, 1);
  std::size_t dimension = 0;
  ASSERT_TRUE(store->commonDimension(dimension, error)) << error;
  EXPECT_EQ(dimension, 3u);
  // Read-only means read-only.
  EXPECT_EQ(store->add("h2", "x", part("1"), kVersion, error), IndexStore::AddResult::Failed);
  EXPECT_FALSE(store->setFailure("h2", &path, error));
  EXPECT_EQ(store->count(error), 1);
}

TEST_P(IndexStoreTest, AddRefusesPartsWithoutUsableSignaturesAndStoresSameBytesOnce) {
  auto store = open(true);
  ASSERT_TRUE(store);
  std::string error;
  PartSignature missing = part("1");
  missing.entries.erase(missing.entries.begin() + 1);
  for (const PartSignature& bad : {missing, part(""), part("1 x 2"), part("1 nan")}) {
    error.clear();
    EXPECT_EQ(store->add("bad", "p.stl", bad, kVersion, error), IndexStore::AddResult::Failed);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(store->count(error), 0);
  EXPECT_EQ(store->add("same", "a.stl", part("1 0"), kVersion, error),
            IndexStore::AddResult::Added);
  EXPECT_EQ(store->add("same", "b.stl", part("0 1"), kVersion, error),
            IndexStore::AddResult::AlreadyIndexed);
  EXPECT_EQ(store->count(error), 1);
  std::vector<StoredPath> paths;
  ASSERT_TRUE(store->paths(paths, error)) << error;
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].path, "a.stl");
  EXPECT_EQ(paths[1].path, "b.stl");
  EXPECT_EQ(paths[0].id, paths[1].id);
  IndexVectors v;
  ASSERT_TRUE(store->loadVectors(2, v, error));
  EXPECT_EQ(v.values, (std::vector<float>{1, 0}));  // the first one stays
}

TEST_P(IndexStoreTest, LoadChecksRowsAsItReadsThem) {
  auto store = open(true);
  ASSERT_TRUE(store);
  std::string error;
  store->add("a", "/a", part("1 2 3", "junk"), kVersion, error);
  store->add("b", "/b", part("1 2"), kVersion, error);
  store->add("c", "/c", part("4 5 6", "5 6 7 8"), kVersion, error);
  IndexVectors v;
  ASSERT_TRUE(store->loadVectors(3, v, error)) << error;
  EXPECT_EQ(v.values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(v.skipped, 1u);
  ASSERT_EQ(v.problems.size(), 1u);
  EXPECT_EQ(store->describe(v.problems[0]), "part 2 (/b): its signature has 2 values, not 3");
  ASSERT_EQ(v.preconditionDimension, 4u);
  EXPECT_TRUE(std::isnan(v.preconditions[0]));  // padded for the part that has none
  EXPECT_EQ(v.preconditions[4], 5.0f);
}

TEST_P(IndexStoreTest, PathsMoveBetweenPartsAndAPartWithoutPathsGoes) {
  auto store = open(true);
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_EQ(store->add("h1", "/a", part("1 0"), kVersion, error), IndexStore::AddResult::Added);
  ASSERT_EQ(store->add("h2", "/b", part("0 1"), kVersion, error), IndexStore::AddResult::Added);
  std::vector<StoredPath> paths;
  ASSERT_TRUE(store->paths(paths, error));
  const std::int64_t first = paths[0].id;
  const std::int64_t second = paths[1].id;
  // /b given to the first part: the second is left without paths and goes.
  ASSERT_EQ(store->addPath(first, "/b", error), IndexStore::PathChange::Done) << error;
  EXPECT_EQ(store->count(error), 1);
  ASSERT_EQ(store->movePath("/a", "/c", error), IndexStore::PathChange::Done) << error;
  std::vector<std::string> of;
  ASSERT_TRUE(store->pathsOf(first, of, error));
  EXPECT_EQ(of, (std::vector<std::string>{"/b", "/c"}));
  ASSERT_TRUE(store->pathsOf(second, of, error));
  EXPECT_TRUE(of.empty());
  // A path not stored is no failure, and moving it stores nothing; the last path's removal
  // takes the part.
  EXPECT_EQ(store->movePath("/nowhere", "/d", error), IndexStore::PathChange::Gone);
  EXPECT_TRUE(store->removePath("/nowhere", error));
  ASSERT_TRUE(store->removePath("/b", error));
  EXPECT_EQ(store->count(error), 1);
  ASSERT_TRUE(store->removePath("/c", error));
  EXPECT_EQ(store->count(error), 0);
  IndexVectors v;
  ASSERT_TRUE(store->loadVectors(2, v, error));
  EXPECT_TRUE(v.ids.empty());
}

// Writers at once: a part read by one may be removed by another before the first gives it a
// path. The change says so and stores nothing, so the writer can describe the file anew.
TEST_P(IndexStoreTest, PathsOfAPartRemovedMeanwhileAreNotStored) {
  auto writer = open(true);
  auto other = open(true);
  ASSERT_TRUE(writer && other);
  std::string error;
  ASSERT_EQ(writer->add("h1", "/a", part("1 0"), kVersion, error), IndexStore::AddResult::Added);
  ASSERT_EQ(writer->add("h2", "/b", part("0 1"), kVersion, error), IndexStore::AddResult::Added);
  std::vector<StoredPath> paths;
  ASSERT_TRUE(writer->paths(paths, error));
  const std::int64_t removed = paths[0].id;
  ASSERT_TRUE(other->remove(removed, error)) << error;

  EXPECT_EQ(writer->addPath(removed, "/copy", error), IndexStore::PathChange::Gone);
  EXPECT_EQ(writer->movePath("/a", "/renamed", error), IndexStore::PathChange::Gone);
  ASSERT_TRUE(writer->paths(paths, error)) << error;
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].path, "/b");
  std::vector<std::string> of;
  ASSERT_TRUE(writer->pathsOf(removed, of, error));
  EXPECT_TRUE(of.empty());
  // The part that is left takes a new path as before.
  EXPECT_EQ(writer->addPath(paths[0].id, "/copy", error), IndexStore::PathChange::Done) << error;
  EXPECT_EQ(writer->count(error), 1);
}

TEST_P(IndexStoreTest, ReplaceAndRemoveChangeOnlyTheirPartAndItsSpecification) {
  auto store = open(true);
  ASSERT_TRUE(store);
  std::string error;
  store->add("h1", "/a", part("1 0", "10 4 2", "OLD"), kVersion - 1, error);
  store->add("h2", "/b", part("0 1", "10 4 2", "NEW"), kVersion, error);
  std::vector<StoredPart> outdated;
  ASSERT_TRUE(store->partsNotDescribedWith({kVersion, "NEW"}, outdated, error)) << error;
  ASSERT_EQ(outdated.size(), 1u);
  EXPECT_EQ(outdated[0].hash, "h1");
  EXPECT_EQ(outdated[0].path, "/a");
  EXPECT_EQ(outdated[0].specification, (SpecificationId{kVersion - 1, "OLD"}));
  ASSERT_TRUE(store->replace(outdated[0].id, part("2 2", "1 1 1", "NEW"), kVersion, error))
      << error;
  ASSERT_TRUE(store->partsNotDescribedWith({kVersion, "NEW"}, outdated, error));
  EXPECT_TRUE(outdated.empty());
  EXPECT_FALSE(store->replace(9999, part("1 1"), kVersion, error));
  EXPECT_EQ(error, "no part 9999");
  IndexVectors v;
  ASSERT_TRUE(store->loadVectors(2, v, error));
  EXPECT_EQ(v.values, (std::vector<float>{2, 2, 0, 1}));
  ASSERT_TRUE(store->remove(v.ids[0], error)) << error;
  EXPECT_TRUE(store->remove(9999, error));  // no such part is no failure
  EXPECT_EQ(store->count(error), 1);
  std::unordered_set<std::string> hashes;
  ASSERT_TRUE(store->hashes(hashes, error));
  EXPECT_EQ(hashes, (std::unordered_set<std::string>{"h2"}));
}

TEST_P(IndexStoreTest, FailuresAndPicturesAreRememberedByContent) {
  auto store = open(true);
  ASSERT_TRUE(store);
  std::string error;
  const std::string reason = "cannot read: bad \xff byte";
  ASSERT_TRUE(store->setFailure("bad", &reason, error)) << error;
  std::unordered_map<std::string, std::string> failed;
  ASSERT_TRUE(store->failures(failed, error));
  EXPECT_EQ(failed, (std::unordered_map<std::string, std::string>{{"bad", reason}}));
  ASSERT_TRUE(store->setFailure("bad", nullptr, error));
  failed.clear();
  ASSERT_TRUE(store->failures(failed, error));
  EXPECT_TRUE(failed.empty());

  store->add("h1", "/a", part("1 0"), kVersion, error);
  store->add("h2", "/b", part("0 1"), kVersion, error);
  const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 0, 1, 2};
  ASSERT_TRUE(store->setThumbnail("h1", png, error)) << error;
  ASSERT_TRUE(store->setThumbnail("h1", {1, 2}, error)) << error;  // replaced
  ASSERT_TRUE(store->setThumbnail("nothing", png, error)) << error;
  std::unordered_set<std::string> without;
  ASSERT_TRUE(store->hashesWithoutThumbnail(without, error));
  EXPECT_EQ(without, (std::unordered_set<std::string>{"h2"}));
  std::vector<StoredPath> paths;
  ASSERT_TRUE(store->paths(paths, error));
  std::vector<unsigned char> back;
  ASSERT_TRUE(store->thumbnailOf(paths[0].id, back, error));
  EXPECT_EQ(back, (std::vector<unsigned char>{1, 2}));
  ASSERT_TRUE(store->thumbnailOf(paths[1].id, back, error));
  EXPECT_TRUE(back.empty());
}

SolidSignature solid(const std::string& name, const std::string& signature,
                     std::vector<double> shifts) {
  SolidSignature s;
  s.name = name;
  s.signature = part(signature);
  for (double x : shifts) {
    SolidPlacement p = SolidSignature::identity();
    p[9] = x;
    s.placements.push_back(p);
  }
  return s;
}

TEST_P(IndexStoreTest, SolidsAreStoredWithTheirFileAndGoWithIt) {
  auto store = open(true);
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_EQ(store->add("h1", "/a", part("1 0 0"), kVersion, error), IndexStore::AddResult::Added);
  ASSERT_TRUE(store->setSolids(
      "h1", {solid("Bracket", "1 1 0", {0, -3.5}), solid("Pin", "0 0 1", {7})}, error))
      << error;
  EXPECT_EQ(store->solidCount(error), 2);
  IndexVectors solids;
  ASSERT_TRUE(store->loadVectors(3, solids, error, false, VectorRows::Solids)) << error;
  EXPECT_EQ(solids.values, (std::vector<float>{1, 1, 0, 0, 0, 1}));
  ASSERT_EQ(solids.ids.size(), 2u);
  StoredSolid first;
  ASSERT_TRUE(store->solidOf(solids.ids[0], first, error)) << error;
  EXPECT_EQ(first.name, "Bracket");
  EXPECT_EQ(first.position, 1);
  ASSERT_EQ(first.placements.size(), 2u);
  EXPECT_EQ(first.placements[1][9], -3.5);
  PartSignature entries;
  ASSERT_TRUE(store->solidEntriesOf(solids.ids[1], entries, error));
  EXPECT_EQ(entries.entries, part("0 0 1").entries);
  EXPECT_FALSE(store->setSolids("h9", {solid("Z", "1 0 0", {0})}, error));
  EXPECT_EQ(error, "no part of these bytes in the index");
  EXPECT_FALSE(store->setSolids("h1", {solid("Y", "1 0 0", {})}, error));
  EXPECT_EQ(store->solidCount(error), 2);  // nothing changed by the refused ones
  std::unordered_set<std::string> done;
  ASSERT_TRUE(store->hashesWithSolids(done, error));
  EXPECT_EQ(done, (std::unordered_set<std::string>{"h1"}));
  ASSERT_TRUE(store->removePath("/a", error)) << error;
  EXPECT_EQ(store->solidCount(error), 0);
  EXPECT_FALSE(store->solidOf(solids.ids[0], first, error));
}

TEST_P(IndexStoreTest, ReadingAnEmptyDatabaseIsRefused) {
  if (GetParam() == Kind::Sqlite) std::ofstream(location_).flush();  // an empty file
  std::string error;
  EXPECT_FALSE(IndexStore::open(location_, false, error));
  EXPECT_NE(error.find("not a varnex index"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Stores, IndexStoreTest, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         kindName);

// Writers at once, each with its own connection, adding overlapping parts at overlapping paths
// in different orders: every part and path is stored once, none lost.
TEST(PostgresIndex, ConcurrentWritersLoseAndDoubleNothing) {
  std::string reason;
  PostgresServer* server = PostgresServer::shared(reason);
  if (server == nullptr) GTEST_SKIP() << "no PostgreSQL server: " << reason;
  const std::string location = server->createDatabase(reason);
  ASSERT_FALSE(location.empty()) << reason;
  constexpr int kWriters = 6;
  constexpr int kParts = 12;
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::string error;
      auto store = IndexStore::open(location, true, error);  // the tables made by one of them
      if (!store) {
        failures[w] = error;
        return;
      }
      for (int i = 0; i < kParts; ++i) {
        const int p = (w % 2 == 0) ? i : kParts - 1 - i;
        const std::string n = std::to_string(p);
        // Part p's bytes at two paths: its own, and one every writer shares.
        for (const std::string& path : {"/shared/" + n, "/w" + std::to_string(w) + "/" + n}) {
          if (store->add("hash" + n, path, part(n + " 1"), kVersion, error) ==
              IndexStore::AddResult::Failed) {
            failures[w] = error;
            return;
          }
        }
        // Bytes of this writer's own at a path every writer writes: the path ends with one of
        // them, and the parts that lost it go.
        if (store->add("w" + std::to_string(w) + "-" + n, "/contested/" + n, part(n + " 2"),
                       kVersion, error) == IndexStore::AddResult::Failed) {
          failures[w] = error;
          return;
        }
      }
    });
  }
  for (std::thread& t : writers) t.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  std::string error;
  auto store = IndexStore::open(location, false, error);
  ASSERT_TRUE(store) << error;
  // Every part has a path: kParts shared parts and one winner per contested path.
  EXPECT_EQ(store->count(error), 2 * kParts);
  std::vector<StoredPath> paths;
  ASSERT_TRUE(store->paths(paths, error));
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kParts * (kWriters + 2)));
  std::unordered_set<std::int64_t> withPaths;
  for (const StoredPath& p : paths) {
    withPaths.insert(p.id);
    const std::string n = p.path.substr(p.path.rfind('/') + 1);
    if (p.path.starts_with("/contested/")) {
      EXPECT_TRUE(p.hash.ends_with("-" + n)) << p.path << " " << p.hash;
    } else {
      EXPECT_EQ(p.hash, "hash" + n) << p.path;
    }
  }
  EXPECT_EQ(withPaths.size(), static_cast<std::size_t>(2 * kParts));
  IndexVectors v;
  ASSERT_TRUE(store->loadVectors(2, v, error));
  EXPECT_EQ(v.ids.size(), static_cast<std::size_t>(2 * kParts));  // one vector row per part
  PartSignature entries;
  ASSERT_TRUE(store->entriesOf(v.ids[0], entries, error));
  EXPECT_EQ(entries.entries.size(), part("0 1").entries.size());  // written once
}

TEST(PostgresIndex, MessagesNeverShowThePassword) {
  std::string reason;
  PostgresServer* server = PostgresServer::shared(reason);
  if (server == nullptr) GTEST_SKIP() << "no PostgreSQL server: " << reason;
  // No such database: the server's refusal is passed on, the password masked.
  const std::string location = server->uri("no_such_database", "s3cr%65t-pw");
  std::string error;
  EXPECT_FALSE(IndexStore::open(location, false, error));
  EXPECT_NE(error.find("no_such_database"), std::string::npos) << error;
  EXPECT_EQ(error.find("s3cr"), std::string::npos) << error;
  EXPECT_EQ(IndexStore::shown(location).find("s3cr"), std::string::npos);
}

// env:NAME takes the connection from the environment, as a URI or in keyword/value form, and
// messages name the variable only.
TEST(PostgresIndex, ConnectionFromTheEnvironment) {
  std::string reason;
  PostgresServer* server = PostgresServer::shared(reason);
  if (server == nullptr) GTEST_SKIP() << "no PostgreSQL server: " << reason;
  const std::string uri = server->createDatabase(reason);
  ASSERT_FALSE(uri.empty()) << reason;
  const std::string database = uri.substr(uri.find("@/") + 2, uri.find('?') - uri.find("@/") - 2);
  const std::string socket =
      uri.substr(uri.find("host=") + 5, uri.find('&') - uri.find("host=") - 5);
  std::string folder;
  for (std::size_t i = 0; i < socket.size(); ++i) {
    folder += socket[i] == '%' ? static_cast<char>(std::stoi(socket.substr(i + 1, 2), nullptr, 16))
                               : socket[i];
    if (socket[i] == '%') i += 2;
  }
  std::string error;
  {
    varnex::testing::EnvGuard env("VARNEX_TEST_DB", uri);
    auto store = IndexStore::open("env:VARNEX_TEST_DB", true, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->path(), "env:VARNEX_TEST_DB");
    EXPECT_EQ(store->add("h", "/p", part("1 2"), kVersion, error), IndexStore::AddResult::Added);
  }
  {
    varnex::testing::EnvGuard env(
        "VARNEX_TEST_DB",
        "host=" + folder + " port=5432 user=varnex dbname=" + database + " password=k3yw0rd");
    auto store = IndexStore::open("env:VARNEX_TEST_DB", false, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->count(error), 1);
  }
  varnex::testing::EnvGuard env(
      "VARNEX_TEST_DB", "host=" + folder + " port=5432 user=varnex dbname=none password=k3yw0rd");
  EXPECT_FALSE(IndexStore::open("env:VARNEX_TEST_DB", false, error));
  EXPECT_EQ(error.find("k3yw0rd"), std::string::npos) << error;
  EXPECT_NE(error.find("none"), std::string::npos) << error;
}

// The server store is a plugin: one that is missing or is some other module is said, not used.
TEST(PostgresIndex, StorePluginThatCannotBeUsedIsSaid) {
  struct Case {
    const char* plugin;
    const char* said;
  };
  const Case cases[] = {
      {"/no/such/folder/varnex-postgres-store.so", "cannot load /no/such/folder/"},
      {"libc.so.6", "libc.so.6 is not the PostgreSQL store of this build"},
  };
  for (const Case& c : cases) {
    varnex::testing::EnvGuard env("VARNEX_POSTGRES_STORE", c.plugin);
    std::string error;
    EXPECT_FALSE(IndexStore::open("postgresql://varnex:pw1234@/db?host=/nowhere", false, error))
        << c.plugin;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_EQ(error.find("pw1234"), std::string::npos) << error;
  }
}

TEST(ConnectionText, MasksEveryFormOfPassword) {
  struct Case {
    std::string connection;
    std::string masked;
    std::string password;
  };
  const Case cases[] = {
      {"postgresql://ann:pw@db.example/parts", "postgresql://ann:***@db.example/parts", "pw"},
      {"postgres://ann:p%40w@db:5433/parts?sslmode=require",
       "postgres://ann:***@db:5433/parts?sslmode=require", "p%40w"},
      {"postgresql://ann@db/parts?password=pw&sslmode=require",
       "postgresql://ann@db/parts?password=***&sslmode=require", "pw"},
      {"postgresql://ann@db/parts?sslmode=require&password=pw",
       "postgresql://ann@db/parts?sslmode=require&password=***", "pw"},
      {"postgresql://db/parts", "postgresql://db/parts", ""},
      {"postgresql://ann@db/parts", "postgresql://ann@db/parts", ""},
      {"host=db password='a b' user=ann", "host=db password='***' user=ann", "a b"},
      {"host=db password=x1", "host=db password=***", "x1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::maskedConnection(c.connection), c.masked) << c.connection;
    EXPECT_EQ(detail::passwordOf(c.connection), c.password) << c.connection;
  }
  EXPECT_EQ(detail::scrubbed("FATAL: no user for pw-less? pw here", "postgresql://u:pw@h/d"),
            "FATAL: no user for ***-less? *** here");
  EXPECT_EQ(detail::scrubbed("cannot use postgresql://u:pw@h/d", "postgresql://u:pw@h/d"),
            "cannot use postgresql://u:***@h/d");
  // Percent-escaped in the URI, as libpq decodes it.
  EXPECT_EQ(detail::scrubbed("user u, password p@ss", "postgresql://u:p%40ss@h/d"),
            "user u, password ***");
}

TEST(IndexStore, LocationsNameTheirStore) {
  EXPECT_TRUE(IndexStore::isServer("postgresql://db/parts"));
  EXPECT_TRUE(IndexStore::isServer("postgres://db/parts"));
  EXPECT_TRUE(IndexStore::isServer("env:VARNEX_DB"));
  EXPECT_FALSE(IndexStore::isServer("parts.db"));
  EXPECT_FALSE(IndexStore::isServer("./postgresql://x"));
  std::string error;
  EXPECT_FALSE(IndexStore::open("env:VARNEX_TEST_SURELY_UNSET_VARIABLE", false, error));
  EXPECT_NE(error.find("VARNEX_TEST_SURELY_UNSET_VARIABLE"), std::string::npos) << error;
}

}  // namespace
}  // namespace varnex::cli
