#include "tools/varnex/SignatureFormatter.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tools/varnex/TerminalText.h"

namespace varnex::cli {

std::string SignatureFormatter::table(const PartSignature& part) {
  std::size_t width = 0;
  for (const auto& entry : part.entries) width = std::max(width, entry.first.size());
  std::string out = TerminalText::escape(part.file) + "\n";
  for (const auto& [key, value] : part.entries) {
    out += "  ";
    out += key;
    out.append(width - key.size() + 2, ' ');
    out += value;
    out += '\n';
  }
  return out;
}

std::string SignatureFormatter::jsonLine(const PartSignature& part) {
  nlohmann::ordered_json j;
  j["file"] = part.file;
  j["result"] = part.result;
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& [key, value] : part.entries) entries.push_back({key, value});
  j["entries"] = std::move(entries);
  if (!part.error.empty()) j["error"] = part.error;
  if (!part.warnings.empty()) j["warnings"] = part.warnings;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace varnex::cli
