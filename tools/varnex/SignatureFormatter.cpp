/*
 * Turns a part signature into text, either aligned tables or JSON Lines. Both table forms measure
 * the widest key first and then write one row per entry. The JSON forms all build their object in
 * jsonOf and serialize it in lineOf, so files and solids share one layout. Nothing is kept between
 * calls; each returns a complete string for the caller to write.
 */
#include "tools/varnex/SignatureFormatter.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "signature/PLMSimilarKeys.h"
#include "tools/parts/SizeDistance.h"
#include "tools/parts/ValueParser.h"
#include "tools/varnex/TerminalText.h"

namespace varnex::cli {

namespace {

// The blank-separated words of a value.
std::vector<std::string_view> wordsOf(std::string_view text) {
  // The words are views into text, which must outlive them. Runs of blanks and blanks at either
  // end give no empty words: " 0  0.01 " has two.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t begin = text.find_first_not_of(" \t", at);
    if (begin == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t", begin);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(begin, end - begin));
    at = end;
  }
  return out;
}

}  // namespace

std::string SignatureFormatter::summary(const PartSignature& part) {
  std::size_t width = 0;
  for (const auto& entry : part.entries) width = std::max(width, entry.first.size());
  std::string out = TerminalText::escape(part.file) + "\n";
  for (const auto& [key, value] : part.entries) {
    out += "  ";
    out += key;
    // width is at least every key's size, so the subtraction cannot wrap: with a widest key of 12,
    // a key of 8 is followed by 6 blanks.
    out.append(width - key.size() + 2, ' ');
    const std::vector<std::string_view> words = wordsOf(value);
    // Five words or fewer keep the value's own spacing; six become "6 values:", the first five and
    // " ...".
    if (words.size() <= kSummaryValues) {
      out += value;
    } else {
      out += std::to_string(words.size()) + " values:";
      for (std::size_t i = 0; i < kSummaryValues; ++i) {
        out += ' ';
        out += words[i];
      }
      out += " ...";
    }
    out += '\n';
  }
  return out;
}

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

namespace {

nlohmann::ordered_json jsonOf(const PartSignature& part,
                              const nlohmann::ordered_json* solid = nullptr) {
  // ordered_json keeps insertion order, so the order of the assignments below is the order of the
  // output.
  nlohmann::ordered_json j;
  j["file"] = part.file;
  if (solid) j["solid"] = *solid;
  j["result"] = part.result;
  // Starting from array() makes a part without entries print [] rather than null.
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& [key, value] : part.entries) entries.push_back({key, value});
  j["entries"] = std::move(entries);
  std::vector<double> values;
  std::string error;
  if (const std::string* count = part.find(PLMSimilarKeys::kTriangleCount)) {
    // The bound lies below 2^53 (about 9.007e15), where a double still holds every whole number
    // exactly and the cast stays in range. NaN fails the comparisons, and then "triangles" is left
    // out.
    if (ValueParser::parse(*count, values, error) && values.size() == 1 && values[0] >= 0 &&
        values[0] < 9.0e15) {
      j["triangles"] = static_cast<std::int64_t>(values[0]);
    }
  }
  nlohmann::ordered_json vectors = nlohmann::ordered_json::object();
  for (const auto& [key, value] : part.entries) {
    // Of a repeated key, the first value that parses to two or more numbers is kept.
    if (vectors.contains(key)) continue;
    if (ValueParser::parse(value, values, error) && values.size() >= 2) vectors[key] = values;
  }
  j["vectors"] = std::move(vectors);
  const std::string* precondition = part.find(PLMSimilarKeys::kPrecondition);
  // Indexes 0 to 4 are read below, so SizeDistance::kValues must not drop under 5.
  if (precondition && ValueParser::parse(*precondition, values, error) &&
      values.size() >= SizeDistance::kValues) {
    nlohmann::ordered_json sizes;
    sizes["extents"] = {values[0], values[1], values[2]};
    sizes["area"] = values[3];
    sizes["volume"] = values[4];
    j["sizes"] = std::move(sizes);
  }
  if (!part.error.empty()) j["error"] = part.error;
  if (!part.warnings.empty()) j["warnings"] = part.warnings;
  return j;
}

std::string lineOf(const nlohmann::ordered_json& j) {
  // Indent -1 gives the compact form, and dump escapes newlines inside strings, so the object
  // stays on one line. With the default handler, dump would throw on bytes that are not UTF-8.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string SignatureFormatter::jsonLine(const PartSignature& part) {
  return lineOf(jsonOf(part));
}

std::string SignatureFormatter::jsonLine(const PartSignature& part, std::size_t solids) {
  nlohmann::ordered_json j = jsonOf(part);
  // Added after jsonOf returns, so it comes last, behind any "error" and "warnings".
  j["solids"] = solids;
  return lineOf(j);
}

std::string SignatureFormatter::solidJsonLine(const std::string& file, const SolidSignature& solid,
                                              std::size_t position) {
  nlohmann::ordered_json about;
  about["position"] = position;
  about["name"] = solid.name;
  about["instances"] = solid.placements.size();
  about["placements"] = solid.placements;
  // Works on a copy, so the caller's solid keeps its own file field.
  PartSignature part = solid.signature;
  part.file = file;
  return lineOf(jsonOf(part, &about));
}

std::string SignatureFormatter::solidHeading(const std::string& file, const SolidSignature& solid,
                                             std::size_t position) {
  // Three placements of a solid named bolt give: a.step: solid 1 "bolt", 3 instances. The text is
  // not escaped here because table and summary escape the whole header; doing it twice would
  // double the backslashes again.
  const std::size_t n = solid.placements.size();
  return file + ": solid " + std::to_string(position) + " \"" + solid.name + "\", " +
         std::to_string(n) + (n == 1 ? " instance" : " instances");
}

}  // namespace varnex::cli
