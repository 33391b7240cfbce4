// The search page's HTTP layer over a scripted catalog: the routes and their answers, what a
// request may name (ids only), the upload limits, and what reaches the file system.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/serve/SearchServer.h"

namespace {

using varnex::cli::CatalogAnswer;
using varnex::cli::CatalogPart;
using varnex::cli::CatalogSection;
using varnex::cli::CatalogSummary;
using varnex::cli::PartCatalog;
using varnex::cli::SearchServer;
using Json = nlohmann::json;

constexpr std::int64_t kPart = 7;       // stored, with a picture
constexpr std::int64_t kNoPicture = 8;  // stored, without one
// Only the signature is real; the tests compare these bytes and never decode them as an image.
const std::string kPng = "\x89PNG\r\n\x1a\nfake picture bytes";

// Answers from a script, and a record of every call so that tests see what reached it.
class ScriptedCatalog : public PartCatalog {
 public:
  // These records have no lock although the server answers on another thread: tests read and
  // change them between requests, after the client has received its answer.
  std::vector<std::int64_t> asked;  // ids of neighbours and picture calls
  std::vector<std::string> searched;
  // Filled in step with searched: entry i holds the content of the file at searched[i].
  std::vector<std::string> uploadedBytes;
  std::vector<std::string> names;
  // What extensionFor answers whatever the upload is; a test sets it, also to values the server
  // must refuse.
  std::string extension = "stl";
  CatalogAnswer::Status searchStatus = CatalogAnswer::Status::Found;

  // The name holds <, &, > and quotes so that the page test can see whether they are escaped.
  CatalogSummary summary() override { return {"parts <&> \"db\"", 42, "some settings"}; }
  bool sections(std::vector<CatalogSection>& out, std::string&) override {
    // One section with a group of two parts and one without groups, so that the empty case is
    // answered too.
    out = {{"same geometry", {{1, {part(kPart, "first"), part(kNoPicture, "same")}}}},
           {"mirror images", {}}};
    return true;
  }
  CatalogAnswer neighbours(std::int64_t id) override {
    // Recorded before the id is checked, so an unknown id that gets this far still shows up in
    // asked.
    asked.push_back(id);
    CatalogAnswer a;
    if (id != kPart && id != kNoPicture) {
      a.status = CatalogAnswer::Status::NoSuchPart;
      a.error = "no part " + std::to_string(id);
      return a;
    }
    // The two known parts are each other's neighbour: 7 gives 8 and 8 gives 7.
    a.hits = {part(id == kPart ? kNoPicture : kPart, "direct")};
    return a;
  }
  CatalogAnswer search(const std::string& path) override {
    searched.push_back(path);
    // The content has to be copied during the call, because the server removes the file once the
    // search is over. Path and bytes are recorded before the status is looked at, so a scripted
    // failure still counts as a search that was reached.
    std::ifstream in(path, std::ios::binary);
    uploadedBytes.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
    CatalogAnswer a;
    a.status = searchStatus;
    if (searchStatus != CatalogAnswer::Status::Found) {
      a.error = "scripted failure";
      return a;
    }
    a.hits = {part(kPart, "direct")};
    a.queryPicture.assign(kPng.begin(), kPng.end());
    return a;
  }
  bool picture(std::int64_t id, std::vector<unsigned char>& png, std::string&) override {
    asked.push_back(id);
    // True with empty bytes stands for "no picture", which the route turns into 404. Part 8 and
    // the unknown 99 both take this way.
    png.clear();
    if (id == kPart) png.assign(kPng.begin(), kPng.end());
    return true;
  }
  std::string extensionFor(const std::string& name, std::string_view) override {
    names.push_back(name);
    return extension;
  }

  static CatalogPart part(std::int64_t id, const std::string& relation) {
    // The path follows from the id, as in "/parts/8.stl" for 8. The numbers are exact in binary,
    // so they come back from JSON unchanged.
    return CatalogPart{id, {"/parts/" + std::to_string(id) + ".stl"}, 0.25, 97.5, 1.5, relation};
  }
};

// Small enough that bodies of exactly 4096 and 4097 bytes are cheap to send.
constexpr std::size_t kLimit = 4096;

// Runs a real server on its own thread for each test and talks to it through a real client, so
// that parsing, routing and headers are tested together with the answers.
class SearchServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SearchServer::Limits limits;
    limits.maxUploadBytes = kLimit;
    server_ = std::make_unique<SearchServer>(catalog_, limits);
    std::string error;
    // Port 0 lets the system pick a free one, so tests running side by side do not collide.
    // Binding comes before the thread starts because the client needs the port. If it fails, the
    // assertion leaves SetUp with no thread started.
    port_ = server_->bind("127.0.0.1", 0, error);
    ASSERT_GT(port_, 0) << error;
    thread_ = std::thread([this] { server_->serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_connection_timeout(5);
    // A server that hangs gives an empty result after five seconds, which the tests catch with
    // ASSERT_TRUE, instead of blocking the run.
    client_->set_read_timeout(5);
  }
  void TearDown() override {
    // serve() holds the thread until it is stopped, so joining first would wait forever. TearDown
    // also runs after a failed SetUp, when there is no thread to join; destroying a thread that is
    // still joinable would end the process.
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Result upload(const std::string& bytes, const std::string& name = "part.stl") {
    // The name goes into the query as it stands, so a caller must percent-encode special
    // characters itself.
    return client_->Post(("/api/search?name=" + name).c_str(), bytes, "application/octet-stream");
  }

  // Declared before server_ and therefore destroyed after it, since the server works on this very
  // object.
  ScriptedCatalog catalog_;
  std::unique_ptr<SearchServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::thread thread_;
  int port_ = 0;
};

struct RouteCase {
  const char* path;
  int status;
  const char* contentType;
};

TEST_F(SearchServerTest, RoutesAnswerWithTheirStatusAndContentType) {
  // 404 covers several situations: a well-formed id the catalog does not know (99), a known part
  // without a picture (8), paths that match no route, and routes whose id is empty.
  const RouteCase cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/api/summary", 200, "application/json"},
      {"/api/groups", 200, "application/json"},
      {"/api/parts/7/neighbours", 200, "application/json"},
      {"/api/parts/99/neighbours", 404, "application/json"},
      {"/pictures/7.png", 200, "image/png"},
      {"/pictures/8.png", 404, "application/json"},
      {"/pictures/99.png", 404, "application/json"},
      {"/index.html", 404, "application/json"},
      {"/api", 404, "application/json"},
      {"/api/parts/7", 404, "application/json"},
      {"/api/parts//neighbours", 404, "application/json"},
      {"/pictures/.png", 404, "application/json"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.path);
    httplib::Result r = client_->Get(c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Content-Type"), c.contentType);
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    if (std::string(c.contentType) == "application/json") {
      const Json j = Json::parse(r->body);
      // An "error" member must be there exactly when the status is not 200, so a page can tell
      // failures by either.
      EXPECT_EQ(j.contains("error"), c.status != 200) << r->body;
    }
  }
}

TEST_F(SearchServerTest, AnswersCarryTheCatalogsContent) {
  httplib::Result summary = client_->Get("/api/summary");
  ASSERT_TRUE(summary);
  const Json s = Json::parse(summary->body);
  EXPECT_EQ(s["parts"], 42);
  EXPECT_EQ(s["max_upload_bytes"], kLimit);

  httplib::Result groups = client_->Get("/api/groups");
  ASSERT_TRUE(groups);
  const Json g = Json::parse(groups->body);
  ASSERT_EQ(g["sections"].size(), 2u);
  EXPECT_EQ(g["sections"][0]["title"], "same geometry");
  const Json& members = g["sections"][0]["groups"][0]["members"];
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1]["id"], kNoPicture);
  EXPECT_EQ(members[1]["relation"], "same");
  // Part 8 has no picture, yet its link is given: the link is built from the id, and the picture
  // route answers 404 if followed.
  EXPECT_EQ(members[1]["picture"], "/pictures/8.png");
  EXPECT_EQ(members[1]["paths"][0], "/parts/8.stl");
  EXPECT_DOUBLE_EQ(members[1]["size_ratio"].get<double>(), 1.5);
  EXPECT_TRUE(g["sections"][1]["groups"].empty());

  httplib::Result near = client_->Get("/api/parts/7/neighbours");
  ASSERT_TRUE(near);
  const Json n = Json::parse(near->body);
  EXPECT_EQ(n["part"], kPart);
  ASSERT_EQ(n["hits"].size(), 1u);
  EXPECT_EQ(n["hits"][0]["id"], kNoPicture);

  httplib::Result png = client_->Get("/pictures/7.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->body, kPng);
  // One entry from the neighbours request and one from the picture request. Listing the groups
  // must not have asked for pictures or neighbours.
  EXPECT_EQ((std::vector<std::int64_t>{kPart, kPart}), catalog_.asked);
}

TEST_F(SearchServerTest, PageIsSelfContainedAndEscapesTheIndexName) {
  httplib::Result r = client_->Get("/");
  ASSERT_TRUE(r);
  const std::string& page = r->body;
  // The escaped name must be present and the raw one absent; either check alone would pass a page
  // that shows both or neither.
  EXPECT_NE(page.find("parts &lt;&amp;&gt; &quot;db&quot;"), std::string::npos);
  EXPECT_EQ(page.find("parts <&>"), std::string::npos);
  for (const char* outside : {"http://", "https://", "//cdn", "<script src", "<link"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_NE(page.find("<input type=\"file\""), std::string::npos);
  // The browser is told to load nothing from elsewhere either.
  EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);
}

TEST_F(SearchServerTest, BadPartIdsAreRefusedBeforeTheCatalog) {
  // An id is plain digits: no sign, exponent, prefix, fraction or space (%20). The 19-digit number
  // would still fit in 64 bits, so refusing it takes a stricter bound than overflow.
  const char* ids[] = {
      "abc", "-1", "+1", "1e3", "0x10", "1.0", "%201", "1%20", "1234567890123456789", "7;8", "%37"};
  for (const char* id : ids) {
    for (const std::string& path : {std::string("/api/parts/") + id + "/neighbours",
                                    std::string("/pictures/") + id + ".png"}) {
      SCOPED_TRACE(path);
      httplib::Result r = client_->Get(path.c_str());
      ASSERT_TRUE(r);
      // "%37" decodes to "7": a valid id however it is spelt.
      if (std::string(id) == "%37") {
        EXPECT_EQ(r->status, 200);
      } else {
        EXPECT_EQ(r->status, 400);
      }
    }
  }
  // Only the two "%37" requests, one for each route, may have arrived, both as 7.
  EXPECT_EQ((std::vector<std::int64_t>{kPart, kPart}), catalog_.asked);
}

TEST_F(SearchServerTest, PathsInRequestsReachNoFile) {
  // Climbing paths, plain and percent-encoded, both outside the routes and in the place of an id,
  // where %2f decodes to a slash after the path has been split or before, depending on the server.
  const char* paths[] = {
      "/../../../../etc/passwd",
      "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
      "/pictures/../../../../etc/passwd",
      "/pictures/..%2f..%2f..%2fetc%2fpasswd.png",
      "/pictures/%2fetc%2fpasswd.png",
      "/api/parts/..%2f..%2fetc%2fpasswd/neighbours",
      "//etc/passwd",
      "/etc/passwd",
      "/api/../api/groups/../../etc/passwd",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    httplib::Headers none;
    // Sent as written: the client must not tidy the dots away.
    httplib::Request req;
    req.method = "GET";
    req.path = path;
    httplib::Result r = client_->send(req);
    ASSERT_TRUE(r);
    // Either refusal will do, since some paths match no route and others match one with a bad id.
    // "root:" is how a Unix password file typically begins, so finding it would mean the file was
    // served.
    EXPECT_TRUE(r->status == 400 || r->status == 404) << r->status;
    EXPECT_EQ(r->body.find("root:"), std::string::npos);
  }
  EXPECT_TRUE(catalog_.asked.empty());
}

TEST_F(SearchServerTest, RoutesTakeOnlyTheirMethods) {
  struct Case {
    const char* method;
    const char* path;
    const char* allow;
  };
  // Each path exists but not for this method, which must give 405 and name the right method in
  // Allow, not 404. The DELETE names a stored part, so the empty records below show that it was
  // refused before the catalog.
  const Case cases[] = {{"POST", "/api/groups", "GET"},       {"PUT", "/", "GET"},
                        {"DELETE", "/pictures/7.png", "GET"}, {"GET", "/api/search", "POST"},
                        {"PUT", "/api/search", "POST"},       {"PATCH", "/api/summary", "GET"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    httplib::Result r = client_->send(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 405);
    EXPECT_EQ(r->get_header_value("Allow"), c.allow);
  }
  EXPECT_TRUE(catalog_.searched.empty());
  EXPECT_TRUE(catalog_.asked.empty());
}

TEST_F(SearchServerTest, OtherHostNamesAreRefused) {
  // Name and port both count: the second host has the right address with the wrong port. 421 says
  // that the request was meant for another server.
  for (const std::string& host : {std::string("evil.example:") + std::to_string(port_),
                                  std::string("127.0.0.1:1"), std::string("")}) {
    SCOPED_TRACE(host);
    httplib::Headers headers = {{"Host", host}};
    httplib::Result r = client_->Get("/api/groups", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 421);
  }
  httplib::Result r = client_->Get("/api/groups", {{"Host", "localhost:" + std::to_string(port_)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(SearchServerTest, UploadIsSearchedFromAFileOfTheServersOwn) {
  // The length is given because the text holds a zero byte, where a plain literal would be cut: 11
  // + 14 characters for the two lines and 3 odd bytes make 28.
  const std::string bytes("solid part\nendsolid part\n\0\x01\xff", 28);
  httplib::Result r = upload(bytes, "..%2f..%2fpasswd%00.stl");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  const Json j = Json::parse(r->body);
  // The decoded name comes back whole, as text only: "../../" and "passwd" are 12 characters, the
  // zero byte is the 13th and ".stl" brings it to 17.
  EXPECT_EQ(j["query"]["name"], std::string("../../passwd\0.stl", 17));
  // rfind with position 0 looks at the start only, so this asks whether the text begins with the
  // prefix.
  EXPECT_EQ(j["query"]["picture"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(j["hits"][0]["id"], kPart);
  ASSERT_EQ(catalog_.searched.size(), 1u);
  const std::filesystem::path file = catalog_.searched[0];
  // The file's name is fixed and its extension comes from the catalog, so nothing of
  // "../../passwd" reaches the path.
  EXPECT_EQ(file.filename(), "upload.stl");
  EXPECT_EQ(file.parent_path().filename().string().rfind("varnex-serve-", 0), 0u);
  EXPECT_EQ(catalog_.uploadedBytes[0], bytes);
  // Removed once searched.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SearchServerTest, UploadsAreBoundedAndTheirFailuresExplained) {
  struct Case {
    const char* what;
    std::string body;
    std::string extension;
    CatalogAnswer::Status status;
    int expected;
    // Whether the catalog's search may be reached; refusals for size, emptiness or extension must
    // come before it.
    bool searched;
  };
  const Case cases[] = {
      {"at the limit", std::string(kLimit, 'a'), "stl", CatalogAnswer::Status::Found, 200, true},
      {"one byte over", std::string(kLimit + 1, 'a'), "stl", CatalogAnswer::Status::Found, 413,
       false},
      {"empty", "", "stl", CatalogAnswer::Status::Found, 400, false},
      {"no readable format", "abc", "", CatalogAnswer::Status::Found, 415, false},
      {"extension climbing out", "abc", "../../x", CatalogAnswer::Status::Found, 415, false},
      {"extension with a slash", "abc", "st/l", CatalogAnswer::Status::Found, 415, false},
      {"unreadable part", "abc", "stl", CatalogAnswer::Status::Unreadable, 422, true},
      {"catalog failure", "abc", "stl", CatalogAnswer::Status::Failed, 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share the fixture's catalog, so the previous case's record has to go before this
    // one is counted.
    catalog_.searched.clear();
    catalog_.extension = c.extension;
    catalog_.searchStatus = c.status;
    httplib::Result r = upload(c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.expected);
    EXPECT_EQ(catalog_.searched.size(), c.searched ? 1u : 0u);
    const Json j = Json::parse(r->body);
    if (c.expected != 200) {
      ASSERT_TRUE(j.contains("error"));
      EXPECT_FALSE(j["error"].get<std::string>().empty());
    }
    if (c.expected == 413) {
      // The message must tell the user the limit itself, here 4096.
      EXPECT_NE(j["error"].get<std::string>().find(std::to_string(kLimit)), std::string::npos);
    }
  }
  // A form body is refused by the HTTP library at a few kilobytes, whatever the limit: the
  // message says how to send a file instead.
  httplib::Result form = client_->Post("/api/search?name=a.stl", std::string(9000, 'a'),
                                       "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 413);
  // 9000 bytes are beyond kLimit as well, so the status does not show which limit was hit; the
  // advice in the message is what is checked.
  EXPECT_NE(form->body.find("application/octet-stream"), std::string::npos);
}

TEST(SearchServerAddress, LoopbackAddressesAreTold) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {{"127.0.0.1", true}, {"127.1.2.3", true},  {"localhost", true},
                        {"::1", true},       {"0.0.0.0", false},   {"192.168.1.2", false},
                        {"::", false},       {"128.0.0.1", false}, {"example.org", false},
                        {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(SearchServer::isLoopback(c.host), c.loopback) << c.host;
  }
}

TEST(SearchServerAddress, ABoundPortIsRefusedToASecondServer) {
  ScriptedCatalog catalog;
  SearchServer first(catalog, {});
  SearchServer second(catalog, {});
  std::string error;
  const int port = first.bind("127.0.0.1", 0, error);
  ASSERT_GT(port, 0) << error;
  // The first server holds the port by binding alone, without serving. Some systems have a socket
  // option that lets two listeners share a port; with it this bind would succeed and requests
  // could go to either server.
  ASSERT_EQ(second.bind("127.0.0.1", port, error), -1);
  EXPECT_NE(error.find(std::to_string(port)), std::string::npos);
  // Without a bound port serve() must return false at once; if it blocked, the test would hang, as
  // it runs on the test's own thread.
  EXPECT_FALSE(second.serve());
}

}  // namespace
