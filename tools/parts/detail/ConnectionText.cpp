#include "tools/parts/detail/ConnectionText.h"

#include <cctype>
#include <cstddef>

namespace varnex::cli::detail {
namespace {

constexpr const char* kMask = "***";

struct Span {
  std::size_t begin = std::string::npos;
  std::size_t end = std::string::npos;
};

// Where the password of a URI's user information sits (scheme://user:password@host...).
Span uriPassword(const std::string& uri) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return {};
  const std::size_t authority = scheme + 3;
  const std::size_t authorityEnd = uri.find_first_of("/?#", authority);
  const std::size_t at =
      uri.rfind('@', authorityEnd == std::string::npos ? uri.size() : authorityEnd);
  if (at == std::string::npos || at < authority) return {};
  const std::size_t colon = uri.find(':', authority);
  if (colon == std::string::npos || colon > at) return {};
  return {colon + 1, at};
}

// Where the value of a "password" parameter sits: "password=VALUE" in a URI's query or in a
// keyword/value string (quoted or not).
Span keywordPassword(const std::string& text, std::size_t from) {
  std::size_t at = from;
  while ((at = text.find("password", at)) != std::string::npos) {
    const bool starts = at == 0 || text[at - 1] == '?' || text[at - 1] == '&' ||
                        std::isspace(static_cast<unsigned char>(text[at - 1]));
    std::size_t eq = at + 8;
    while (eq < text.size() && text[eq] == ' ') ++eq;
    if (!starts || eq >= text.size() || text[eq] != '=') {
      at += 8;
      continue;
    }
    std::size_t value = eq + 1;
    while (value < text.size() && text[value] == ' ') ++value;
    if (value < text.size() && text[value] == '\'') {
      std::size_t end = value + 1;
      while (end < text.size() && text[end] != '\'') end += text[end] == '\\' ? 2 : 1;
      return {value + 1, end < text.size() ? end : text.size()};
    }
    std::size_t end = value;
    while (end < text.size() && text[end] != '&' && text[end] != '#' &&
           !std::isspace(static_cast<unsigned char>(text[end]))) {
      ++end;
    }
    return {value, end};
  }
  return {};
}

// text with its %XX escapes decoded, as libpq reads a URI's parts.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void maskAll(std::string& out, const std::string& secret) {
  for (std::size_t at = 0; !secret.empty() && (at = out.find(secret, at)) != std::string::npos;
       at += 3) {
    out.replace(at, secret.size(), kMask);
  }
}

}  // namespace

bool isConnectionUri(const std::string& text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::string passwordOf(const std::string& connection) {
  Span s = isConnectionUri(connection) ? uriPassword(connection) : Span{};
  if (s.begin == std::string::npos) s = keywordPassword(connection, 0);
  if (s.begin == std::string::npos || s.end <= s.begin) return {};
  return connection.substr(s.begin, s.end - s.begin);
}

std::string maskedConnection(const std::string& connection) {
  std::string out = connection;
  // The user information's password first, then any password parameters after it.
  Span s = isConnectionUri(out) ? uriPassword(out) : Span{};
  if (s.begin != std::string::npos && s.end > s.begin) {
    out.replace(s.begin, s.end - s.begin, kMask);
  }
  std::size_t from = 0;
  while ((s = keywordPassword(out, from)).begin != std::string::npos) {
    if (s.end > s.begin) out.replace(s.begin, s.end - s.begin, kMask);
    from = s.begin + 1;
  }
  return out;
}

std::string scrubbed(const std::string& message, const std::string& connection) {
  std::string out = message;
  const std::string masked = maskedConnection(connection);
  for (std::size_t at = 0;
       !connection.empty() && (at = out.find(connection, at)) != std::string::npos;
       at += masked.size()) {
    out.replace(at, connection.size(), masked);
  }
  // The password as written and as the server and libpq know it.
  const std::string password = passwordOf(connection);
  maskAll(out, password);
  maskAll(out, percentDecoded(password));
  return out;
}

}  // namespace varnex::cli::detail
