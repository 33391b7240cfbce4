/*
 * Turns the text values of a specification set into integers, seeds and flags, with a default
 * wherever a value is missing or blank. ReadParameters walks a table and hands each entry to the
 * reader for its kind; that reader gets trimmed text from ReadText and either accepts the whole of
 * it or returns E_INVALIDARG. The single-value readers write their output only when they return
 * S_OK, and nothing is kept between calls.
 */
#include "platform/descriptors/detail/DescriptorParameters.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/kit/TAVUnicodeString.h"
#include "platform/similarity/TAVISimilarSpecifications.h"

namespace varnex::descriptors::detail {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The trimmed text of key, or false when the set has no such key (or no set is given).
bool ReadText(TAVISimilarSpecifications* specs, const char* key, std::string& text) {
  if (specs == nullptr) return false;
  TAVUnicodeString value;
  if (specs->GetValue(TAVUnicodeString(key), value) < 0) return false;
  // The trimmed view owns no characters, so they are copied before value goes out of scope.
  text = std::string(Trim(value.ToUtf8()));
  return !text.empty();
}

}  // namespace

bool ParseInteger(std::string_view text, long long& value) {
  text = Trim(text);
  // std::from_chars takes a minus sign but no plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  long long parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Parsing stops at the first character that does not fit, so the end test is what rejects "12x"
  // or "1.5".
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

HRESULT ReadInteger(TAVISimilarSpecifications* specs, const char* key, long long fallback,
                    long long lo, long long hi, long long& value) {
  std::string text;
  if (!ReadText(specs, key, text)) {
    // The default is clamped too; std::clamp needs lo <= hi.
    value = std::clamp(fallback, lo, hi);
    return S_OK;
  }
  long long parsed = 0;
  if (!ParseInteger(text, parsed)) {
    // Out of the range of long long is still a number: clamp it like any other.
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (!allDigits) return E_INVALIDARG;
    // All digits yet not parsed means overflow, so the sign alone picks the bound: with a range of
    // 1 to 64, twenty nines give 64, and the same with a minus give 1.
    value = negative ? lo : hi;
    return S_OK;
  }
  value = std::clamp(parsed, lo, hi);
  return S_OK;
}

HRESULT ReadSeed(TAVISimilarSpecifications* specs, const char* key, std::uint64_t fallback,
                 std::uint64_t& value) {
  std::string text;
  if (!ReadText(specs, key, text)) {
    value = fallback;
    return S_OK;
  }
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t parsed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // The unsigned parse takes no minus sign, so "-1" fails here, as does 2^64 by overflow.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return E_INVALIDARG;
  }
  value = parsed;
  return S_OK;
}

HRESULT ReadFlag(TAVISimilarSpecifications* specs, const char* key, bool fallback, bool& value) {
  std::string text;
  if (!ReadText(specs, key, text)) {
    value = fallback;
    return S_OK;
  }
  if (text == "0" || text == "1") {
    value = text == "1";
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT ReadParameters(TAVISimilarSpecifications* specs, std::span<const Parameter> table,
                       std::vector<std::uint64_t>& values) {
  // After an early return the malformed entry and those behind it are still 0, so values counts
  // only on S_OK.
  values.assign(table.size(), 0);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Parameter& p = table[i];
    std::string text;
    const char* key = p.key;
    // A blank value under the current key also leads to the former one; a malformed value does
    // not.
    if (p.formerKey != nullptr && !ReadText(specs, p.key, text)) key = p.formerKey;
    HRESULT code = S_OK;
    switch (p.kind) {
      case ParameterKind::Integer: {
        long long value = 0;
        code = ReadInteger(specs, key, static_cast<long long>(p.fallback), p.lo, p.hi, value);
        // Lossless while the table keeps lo >= 0.
        values[i] = static_cast<std::uint64_t>(value);
        break;
      }
      case ParameterKind::Flag: {
        bool value = false;
        code = ReadFlag(specs, key, p.fallback != 0, value);
        values[i] = value ? 1 : 0;
        break;
      }
      case ParameterKind::Seed:
        code = ReadSeed(specs, key, p.fallback, values[i]);
        break;
    }
    if (code < 0) return code;
  }
  return S_OK;
}

}  // namespace varnex::descriptors::detail
