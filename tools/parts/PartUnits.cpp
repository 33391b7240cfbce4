/*
 * Brings the sizes of parts drawn in different units to millimetres. Settings are reduced to scale
 * factors as they are read, one default and a list by lower-case extension; a file's path then
 * selects its factor, which scaleSizes applies to the text of the part's entries. A setting
 * affects only the lookups made after it.
 */
#include "tools/parts/PartUnits.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "tools/parts/ValueParser.h"

namespace varnex::cli {
namespace {

constexpr std::string_view kPreconditionSuffix = "_precond";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Printed as the library prints its values, six significant digits.
std::string valueText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

std::optional<double> PartUnits::millimetresPer(std::string_view unit) {
  if (unit == "mm") return 1.0;
  if (unit == "inch") return 25.4;
  if (unit == "0.1inch") return 2.54;
  if (unit == "m") return 1000.0;
  return std::nullopt;
}

bool PartUnits::setDefault(std::string_view unit) {
  const std::optional<double> scale = millimetresPer(unit);
  if (!scale) return false;
  default_ = *scale;
  return true;
}

// ".STL=inch" is stored as "stl" with 25.4. An extension with a further dot or a slash is refused:
// the extension of a path holds neither, so such a key could never match.
bool PartUnits::setForExtension(std::string_view setting) {
  const std::size_t equals = setting.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  std::string_view extension = setting.substr(0, equals);
  if (extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty() || extension.find_first_of("./") != std::string_view::npos) return false;
  const std::optional<double> scale = millimetresPer(setting.substr(equals + 1));
  if (!scale) return false;
  const std::string key = lower(extension);
  auto it = std::find_if(byExtension_.begin(), byExtension_.end(),
                         [&](const auto& entry) { return entry.first == key; });
  if (it != byExtension_.end()) {
    it->second = *scale;
  } else {
    byExtension_.emplace_back(key, *scale);
  }
  return true;
}

double PartUnits::scaleFor(const std::string& path) const {
  std::string extension = std::filesystem::path(path).extension().string();
  // The dot goes, as the stored keys have none; a file without an extension matches no key and
  // gets the default.
  if (!extension.empty()) extension.erase(0, 1);
  extension = lower(extension);
  for (const auto& [key, scale] : byExtension_) {
    if (key == extension) return scale;
  }
  return default_;
}

void PartUnits::scaleSizes(PartSignature& part, double scale) {
  // Returning here keeps the text as the library printed it, instead of printing it again through
  // valueText.
  if (scale == 1.0) return;
  const double factors[] = {scale, scale, scale, scale * scale, scale * scale * scale};
  std::vector<double> values;
  std::string error;
  for (auto& [key, value] : part.entries) {
    if (!key.ends_with(kPreconditionSuffix) || !ValueParser::parse(value, values, error)) continue;
    std::string text;
    // With scale 2.54, "1 2 3 4 5" becomes "2.54 5.08 7.62 25.8064 81.9353".
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) text += ' ';
      text += valueText(i < std::size(factors) ? values[i] * factors[i] : values[i]);
    }
    value = std::move(text);
  }
}

}  // namespace varnex::cli
