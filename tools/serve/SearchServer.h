#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tools/serve/PartCatalog.h"

namespace varnex::cli {

// The search page over HTTP: the page itself, its JSON answers (summary, groups, the neighbours
// of a stored part, the search of an uploaded part file) and the stored pictures. Requests name
// parts by id only; nothing a request holds is used as a path. Uploads are bounded in size and
// in idle transfer time and written, one at a time, to a private temporary directory under a
// name of the server's own. On a loopback address, requests must name the server by it.
class SearchServer {
 public:
  struct Limits {
    static constexpr std::size_t kDefaultUploadBytes = 64u << 20;
    std::size_t maxUploadBytes = kDefaultUploadBytes;  // larger uploads get 413
    int transferTimeoutSeconds = 20;                   // a stalled transfer is dropped
    int threads = 8;                                   // connections served at once
  };

  // Serves catalog (which must outlive the server) within limits.
  SearchServer(PartCatalog& catalog, const Limits& limits);
  ~SearchServer();
  SearchServer(const SearchServer&) = delete;
  SearchServer& operator=(const SearchServer&) = delete;

  // Listens on host and port (0: any free port) and gives the port; -1, with the reason in
  // error, when the address cannot be bound or the upload directory cannot be made.
  int bind(const std::string& host, int port, std::string& error);
  // Serves requests until stop is called; false when serving failed or nothing is bound.
  bool serve();
  // Makes serve return; callable from any thread (and from a signal-watching one).
  void stop();
  // True for an address only this machine reaches: 127.0.0.0/8, ::1 and "localhost".
  static bool isLoopback(const std::string& host);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace varnex::cli
