/*
 * Turns untrusted text and PNG bytes into strings that can stand in an HTML page. Escaping moves
 * through the text one UTF-8 sequence at a time and puts a replacement character where the bytes
 * form none; the picture is encoded as base64.
 */
#include "tools/varnex/HtmlText.h"

#include <cstdint>

namespace varnex::cli {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at text[at], 0 when the bytes there are none (overlong
// forms, surrogates and values past U+10FFFF included).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and pass as
  // ASCII below.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t n = 0;
  std::uint32_t value = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    // least is the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    n = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + n > text.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string HtmlText::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // No step in the loop head: the default case advances by a whole sequence and skips the
  // increment at the end.
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default: {
        const std::size_t n = sequenceLength(text, i);
        const auto u = static_cast<unsigned char>(c);
        // Only one byte is skipped after a bad one, so valid text right behind it survives: FF 41
        // gives U+FFFD and "A".
        if (n == 0 || (n == 1 && ((u < 0x20 && c != '\t' && c != '\n') || u == 0x7F))) {
          out += kReplacement;
          ++i;
        } else {
          out.append(text.substr(i, n));
          i += n;
        }
        continue;
      }
    }
    ++i;
  }
  return out;
}

std::string HtmlText::pngDataUri(const std::vector<unsigned char>& png) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:image/png;base64,";
  out.reserve(out.size() + (png.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= png.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t(png[i]) << 16) | (std::uint32_t(png[i + 1]) << 8) | png[i + 2];
    // Three bytes make 24 bits, cut into four digits from the top: 89 50 4E gives "iVBO".
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 0x3F];
  }
  if (const std::size_t left = png.size() - i) {
    // One byte left gives two digits and "==", two give three digits and "=". The missing low bits
    // are zero.
    std::uint32_t v = std::uint32_t(png[i]) << 16;
    if (left == 2) v |= std::uint32_t(png[i + 1]) << 8;
    out += kDigits[(v >> 18) & 0x3F];
    out += kDigits[(v >> 12) & 0x3F];
    out += left == 2 ? kDigits[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

}  // namespace varnex::cli
