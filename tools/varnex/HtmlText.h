#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnex::cli {

// Text and pictures made safe to put into an HTML page.
class HtmlText {
 public:
  // text as HTML character data or a quoted attribute value: & < > " ' as references, control
  // characters other than tab and line end and every byte that is not valid UTF-8 as U+FFFD.
  static std::string escape(std::string_view text);
  // A data: URI of the PNG bytes (base64), for an img element's src.
  static std::string pngDataUri(const std::vector<unsigned char>& png);
};

}  // namespace varnex::cli
