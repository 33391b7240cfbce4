#pragma once

#include <string>

namespace varnex::cli {

// The search page: one self-contained HTML document (style and script inline, nothing fetched
// from elsewhere) that asks the server's JSON routes for what it shows.
class SearchPage {
 public:
  // The page, titled after the index named title (escaped here).
  static std::string html(const std::string& title);
};

}  // namespace varnex::cli
