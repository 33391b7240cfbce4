/*
 * Answers HTTP requests for a browser page and its JSON and picture routes from one part catalog.
 * The constructor sends each method and path to a single dispatcher, which checks the Host header,
 * maps the path to a route, checks the method and calls that route's handler. Handlers run on
 * several pool threads and share the catalog, so each takes the catalog lock around its calls. The
 * calls go in the order bind, serve, stop: bind makes the upload directory and records the address
 * that the Host check needs, and the destructor removes the directory.
 */
#include "tools/serve/SearchServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "tools/serve/SearchPage.h"
#include "tools/varnex/HtmlText.h"

namespace varnex::cli {
namespace {

using Json = nlohmann::ordered_json;

// Answers only the page's own origin may use, so that no other page the browser shows can
// read them, and a page that loads nothing from elsewhere.
const httplib::Headers kHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy",
     "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; "
     "script-src 'unsafe-inline'; connect-src 'self'; base-uri 'none'; form-action 'none'"},
};

// Writes compact JSON. The replace handler turns bytes that are not valid UTF-8 into U+FFFD; with
// the default handler, dump would throw on a path or file name holding such bytes.
std::string jsonText(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(jsonText(body), "application/json");
}

// Gives refusals one shape, {"error": message}. It returns void, so handlers can leave with
// "return fail(...)".
void fail(httplib::Response& res, int status, const std::string& message) {
  reply(res, status, Json{{"error", message}});
}

// A part id of a request: 1 to 18 decimal digits and nothing else (no sign, no space).
std::optional<std::int64_t> partId(std::string_view text) {
  // The largest 18-digit number, 999999999999999999, is below the 64-bit limit of about 9.22e18.
  // Together with the digit check this means from_chars below can neither overflow nor stop early,
  // which is why its result is not examined.
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t id = 0;
  std::from_chars(text.data(), text.data() + text.size(), id);
  return id;
}

// An extension fit for the server's own file name: letters, digits and single dots.
bool safeExtension(const std::string& extension) {
  // The extension becomes part of a path, so a slash, a backslash or a leading dot must not pass.
  // "stp" and "step.gz" are accepted; "", "a..b", ".stp" and "STP" are not, as upper case is
  // outside the set.
  return !extension.empty() && extension.size() <= 16 &&
         extension.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.") ==
             std::string::npos &&
         extension.front() != '.' && extension.back() != '.' &&
         extension.find("..") == std::string::npos;
}

// The picture link is built from the id without asking whether a picture exists; the picture route
// answers 404 when there is none.
Json partJson(const CatalogPart& p) {
  return Json{{"id", p.id},
              {"paths", p.paths},
              {"distance", p.distance},
              {"score", p.score},
              {"size_ratio", p.sizeRatio},
              {"relation", p.relation},
              {"picture", "/pictures/" + std::to_string(p.id) + ".png"}};
}

Json hitsJson(const std::vector<CatalogPart>& hits) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json out = Json::array();
  for (const CatalogPart& p : hits) out.push_back(partJson(p));
  return out;
}

int statusOf(CatalogAnswer::Status status) {
  // There is no default label, so a compiler can warn when a status is added without a case.
  // Failed leaves the switch and shares the 500 at the end.
  switch (status) {
    case CatalogAnswer::Status::Found:
      return 200;
    case CatalogAnswer::Status::NoSuchPart:
      return 404;
    case CatalogAnswer::Status::Unreadable:
      return 422;
    case CatalogAnswer::Status::Failed:
      break;
  }
  return 500;
}

// The routes by path: which methods each takes.
enum class Route { Page, Summary, Groups, Neighbours, Picture, Search, None };

// What targetOf makes of a path. The id stays text here, so that a malformed one reaches partId
// and gets 400, while an unknown path gets 404.
struct Target {
  Route route = Route::None;
  std::string id;  // the id text of a part route, unchecked
};

bool startsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

bool endsWith(std::string_view text, std::string_view tail) {
  // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
  // than tail, making substr throw.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

Target targetOf(std::string_view path) {
  if (path == "/") return {Route::Page, {}};
  if (path == "/api/summary") return {Route::Summary, {}};
  if (path == "/api/groups") return {Route::Groups, {}};
  if (path == "/api/search") return {Route::Search, {}};
  constexpr std::string_view kParts = "/api/parts/", kNeighbours = "/neighbours";
  // The length test demands a non-empty id and keeps head and tail from sharing a slash.
  // "/api/parts/neighbours" matches both ends but has 21 characters, not more than 11 + 11, so it
  // is no part route.
  if (startsWith(path, kParts) && endsWith(path, kNeighbours) &&
      path.size() > kParts.size() + kNeighbours.size()) {
    // For "/api/parts/12/neighbours", 24 characters, this takes 24 - 11 - 11 = 2 characters from
    // position 11: "12".
    return {Route::Neighbours, std::string(path.substr(kParts.size(), path.size() - kParts.size() -
                                                                          kNeighbours.size()))};
  }
  constexpr std::string_view kPictures = "/pictures/", kPng = ".png";
  if (startsWith(path, kPictures) && endsWith(path, kPng) &&
      path.size() > kPictures.size() + kPng.size()) {
    return {Route::Picture, std::string(path.substr(kPictures.size(),
                                                    path.size() - kPictures.size() - kPng.size()))};
  }
  return {};
}

}  // namespace

// What the handlers share. The routes hold a plain pointer to this object, so it must stay at one
// address for as long as the HTTP server can call them.
struct SearchServer::State {
  PartCatalog& catalog;
  Limits limits;
  httplib::Server http;
  std::mutex catalogLock;  // the catalog takes one call at a time
  // Empty until bind has made the directory, which is how bind knows to make it once and the
  // destructor knows whether to remove it.
  std::filesystem::path uploads;
  // Stays -1 until an address is bound; serve refuses to start before that.
  int port = -1;
  std::string host;

  State(PartCatalog& c, const Limits& l) : catalog(c), limits(l) {}

  void handle(const std::string& method, const httplib::Request& req, httplib::Response& res);
  void page(httplib::Response& res);
  void summary(httplib::Response& res);
  void groups(httplib::Response& res);
  void neighbours(const std::string& idText, httplib::Response& res);
  void picture(const std::string& idText, httplib::Response& res);
  void search(const httplib::Request& req, httplib::Response& res);
  bool hostAllowed(const httplib::Request& req) const;
};

// On a loopback address a request must name this server by that address (or localhost), so
// that a page of another site whose name was pointed at 127.0.0.1 cannot read the answers. On
// another address (asked for, and warned about) the machine's names are not known here.
bool SearchServer::State::hostAllowed(const httplib::Request& req) const {
  // The test is on the address being served, not on the client's.
  if (!isLoopback(host)) return true;
  const std::string given = req.get_header_value("Host");
  const std::string suffix = ":" + std::to_string(port);
  for (const std::string& name :
       {host, std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]")}) {
    if (given == name + suffix) return true;
  }
  return host.find(':') != std::string::npos && given == "[" + host + "]" + suffix;
}

void SearchServer::State::handle(const std::string& method, const httplib::Request& req,
                                 httplib::Response& res) {
  // The host check comes before routing, so a request under a foreign name gets 421 whatever it
  // asks for and never reaches the catalog.
  if (!hostAllowed(req)) return fail(res, 421, "this server does not answer for that host name");
  const Target target = targetOf(req.path);
  if (target.route == Route::None) return fail(res, 404, "no such page");
  const std::string allowed = target.route == Route::Search ? "POST" : "GET";
  // httplib answers HEAD with the GET handler.
  const bool get = method == "GET" || method == "HEAD";
  if ((allowed == "GET" && !get) || (allowed == "POST" && method != "POST")) {
    // HTTP requires a 405 answer to list the accepted methods in Allow.
    res.set_header("Allow", allowed);
    return fail(res, 405, "use " + allowed + " here");
  }
  switch (target.route) {
    case Route::Page:
      return page(res);
    case Route::Summary:
      return summary(res);
    case Route::Groups:
      return groups(res);
    case Route::Neighbours:
      return neighbours(target.id, res);
    case Route::Picture:
      return picture(target.id, res);
    case Route::Search:
      return search(req, res);
    case Route::None:
      break;
  }
}

void SearchServer::State::page(httplib::Response& res) {
  std::string name;
  {
    // Held just long enough to copy the name; the page is built after the lock is released.
    std::lock_guard<std::mutex> lock(catalogLock);
    name = catalog.summary().name;
  }
  res.set_content(SearchPage::html(name), "text/html; charset=utf-8");
}

void SearchServer::State::summary(httplib::Response& res) {
  std::lock_guard<std::mutex> lock(catalogLock);
  const CatalogSummary s = catalog.summary();
  // The upload limit goes along with the catalog's data, so a client can learn it before sending a
  // file.
  reply(res, 200,
        Json{{"name", s.name},
             {"parts", s.parts},
             {"settings", s.settings},
             {"max_upload_bytes", limits.maxUploadBytes}});
}

void SearchServer::State::groups(httplib::Response& res) {
  std::vector<CatalogSection> sections;
  std::string error;
  {
    // The sections are filled into a local vector under the lock and turned into JSON after it, so
    // a long list does not hold up other requests during formatting.
    std::lock_guard<std::mutex> lock(catalogLock);
    if (!catalog.sections(sections, error)) return fail(res, 500, error);
  }
  Json out = Json::array();
  for (const CatalogSection& s : sections) {
    Json groups = Json::array();
    for (const CatalogGroup& g : s.groups) {
      groups.push_back(Json{{"number", g.number}, {"members", hitsJson(g.members)}});
    }
    out.push_back(Json{{"title", s.title}, {"groups", std::move(groups)}});
  }
  reply(res, 200, Json{{"sections", std::move(out)}});
}

void SearchServer::State::neighbours(const std::string& idText, httplib::Response& res) {
  const std::optional<std::int64_t> id = partId(idText);
  if (!id) return fail(res, 400, "a part is named by its id, a number");
  CatalogAnswer answer;
  {
    std::lock_guard<std::mutex> lock(catalogLock);
    answer = catalog.neighbours(*id);
  }
  // The answer is a local copy by now, so its status and hits are read without the lock.
  if (answer.status != CatalogAnswer::Status::Found) {
    return fail(res, statusOf(answer.status), answer.error);
  }
  reply(res, 200, Json{{"part", *id}, {"hits", hitsJson(answer.hits)}});
}

void SearchServer::State::picture(const std::string& idText, httplib::Response& res) {
  const std::optional<std::int64_t> id = partId(idText);
  if (!id) return fail(res, 400, "a part is named by its id, a number");
  std::vector<unsigned char> png;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(catalogLock);
    // Two outcomes are kept apart: false means that reading failed and gives 500, while true with
    // no bytes means that the part has no picture and gives 404 below.
    if (!catalog.picture(*id, png, error)) return fail(res, 500, error);
  }
  if (png.empty()) return fail(res, 404, "no picture of part " + std::to_string(*id));
  res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
}

void SearchServer::State::search(const httplib::Request& req, httplib::Response& res) {
  if (req.body.empty()) return fail(res, 400, "the upload is empty: send a part file's bytes");
  const std::string name = req.get_param_value("name");
  // Held to the end of the function, unlike in the other handlers. Uploads with the same extension
  // share one file name, so writing, searching and removing must finish before the next upload
  // starts, or one request would search another's bytes.
  std::lock_guard<std::mutex> lock(catalogLock);
  const std::string extension = catalog.extensionFor(name, req.body);
  if (!safeExtension(extension)) {
    return fail(res, 415, "not a part file format that can be read (by its name or its content)");
  }
  // The name is the server's own: only the checked extension comes from the request.
  const std::filesystem::path file = uploads / ("upload." + extension);
  {
    // The inner block closes the stream before the catalog opens the file; trunc drops whatever an
    // earlier upload left under that name.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(req.body.data(), static_cast<std::streamsize>(req.body.size()));
    // Flushing pushes buffered bytes out now, so a full disk is noticed here and not as a puzzling
    // read failure in the search. A failed open or write also leaves the stream in a state that
    // fails this test.
    if (!out.flush()) return fail(res, 500, "cannot store the upload for reading");
  }
  CatalogAnswer answer = catalog.search(file.string());
  std::error_code ignored;
  // Removed before the status is looked at, so a failed search also cleans up. An error in
  // removing is ignored: the answer does not depend on it, and the destructor clears the
  // directory.
  std::filesystem::remove(file, ignored);
  if (answer.status != CatalogAnswer::Status::Found) {
    return fail(res, statusOf(answer.status), answer.error);
  }
  // The uploaded part has no id and so no picture route; its picture travels inside the answer as
  // a data URI, or as null when there is none.
  Json picture = nullptr;
  if (!answer.queryPicture.empty()) picture = HtmlText::pngDataUri(answer.queryPicture);
  reply(res, 200,
        Json{{"query", Json{{"name", name}, {"picture", std::move(picture)}}},
             {"hits", hitsJson(answer.hits)}});
}

// Sets up everything that does not depend on the address; no socket is opened until bind.
SearchServer::SearchServer(PartCatalog& catalog, const Limits& limits)
    : state_(std::make_unique<State>(catalog, limits)) {
  httplib::Server& http = state_->http;
  // The callbacks capture this pointer and not the SearchServer; the object behind it lives until
  // state_ is destroyed, together with the HTTP server that holds the callbacks.
  State* state = state_.get();
  http.set_payload_max_length(limits.maxUploadBytes);
  http.set_read_timeout(limits.transferTimeoutSeconds, 0);
  http.set_write_timeout(limits.transferTimeoutSeconds, 0);
  http.set_keep_alive_max_count(100);
  // Zero or a negative setting becomes one thread, as a pool without threads would never answer.
  const int threads = limits.threads > 0 ? limits.threads : 1;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http.set_default_headers(kHeaders);
  // httplib's default also sets SO_REUSEPORT, with which a second server would share a port
  // already served (and answer from another index): reusing an address in TIME_WAIT is enough.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Makes a handler that passes its method's name on, so that handle can tell the methods apart
  // although they share one pattern.
  auto on = [state](const char* method) {
    return [state, method](const httplib::Request& req, httplib::Response& res) {
      state->handle(method, req, res);
    };
  };
  // Every path and method reaches one dispatcher, which knows the routes and their methods.
  const std::string any = "[\\s\\S]*";
  // The pattern uses [\s\S] because a dot does not match a line break, which a decoded path may
  // contain.
  http.Get(any, on("GET"));
  http.Post(any, on("POST"));
  http.Put(any, on("PUT"));
  http.Delete(any, on("DELETE"));
  http.Patch(any, on("PATCH"));
  http.Options(any, on("OPTIONS"));
  // What httplib refuses itself (an upload past the limit, a request it cannot parse) gets a
  // message the page can show.
  http.set_error_handler([limits](const httplib::Request& req, httplib::Response& res) {
    // A body is already there when a handler used fail; its own message must not be replaced by a
    // general one.
    if (!res.body.empty()) return;
    std::string message = "bad request";
    if (res.status == 413 &&
        req.get_header_value("Content-Type") == "application/x-www-form-urlencoded") {
      // httplib reads a form body only up to a few kilobytes.
      message = "send the part file's bytes as application/octet-stream, not as a form";
    } else if (res.status == 413) {
      message = "the upload is larger than the limit of " + std::to_string(limits.maxUploadBytes) +
                " bytes";
    } else if (res.status == 404) {
      message = "no such page";
    }
    fail(res, res.status, message);
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        std::string message = "unexpected failure";
        try {
          // Rethrowing is the way to get at the exception behind the pointer. The catch-all keeps
          // the plain message for types that are not std::exception.
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          message += std::string(": ") + x.what();
        } catch (...) {
        }
        fail(res, 500, message);
      });
}

SearchServer::~SearchServer() {
  // Stopping comes before the removal of the upload directory. A thread still inside serve uses
  // state_, so it must have returned before the object is destroyed.
  stop();
  if (!state_->uploads.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(state_->uploads, ignored);
  }
}

int SearchServer::bind(const std::string& host, int port, std::string& error) {
  if (state_->uploads.empty()) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "varnex-serve-XXXXXX").string();
    // mkdtemp replaces the X characters in place and creates the directory for the owner alone, so
    // afterwards pattern holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
      error = "cannot make a directory for uploads in " + base.string();
      return -1;
    }
    // Recorded before the socket is bound: if binding fails, a second try with another port reuses
    // the directory, and the destructor still removes it.
    state_->uploads = pattern;
  }
  // The two httplib calls report differently, one with a port or a negative number and the other
  // with a bool; both are brought to a port or -1.
  const int bound = port == 0 ? state_->http.bind_to_any_port(host)
                              : (state_->http.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    error = "cannot listen on " + host + " port " + std::to_string(port);
    return -1;
  }
  // Both values are read by hostAllowed on pool threads without a lock, so they must be set before
  // serve starts taking requests.
  state_->port = bound;
  state_->host = host;
  return bound;
}

bool SearchServer::serve() {
  if (state_->port < 0) return false;
  return state_->http.listen_after_bind();
}

void SearchServer::stop() {
  state_->http.stop();
}

bool SearchServer::isLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  return false;
}

}  // namespace varnex::cli
