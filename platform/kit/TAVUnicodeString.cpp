#include "platform/kit/TAVUnicodeString.h"

#include <locale.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

enum class NumKind { Invalid, Int, UnsignedInt, Double };

// Largest width or precision a format may ask for: beyond it the text would be mostly padding and
// a typing slip could ask for gigabytes.
constexpr int kMaxFieldDigitsValue = 4096;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a run of digits at format[i]; false when its value exceeds the limit.
bool SkipNumber(const char* format, std::size_t& i) {
  long value = 0;
  while (IsDigit(format[i])) {
    value = value * 10 + (format[i] - '0');
    if (value > kMaxFieldDigitsValue) {
      return false;
    }
    ++i;
  }
  return true;
}

// What the one conversion of format takes; Invalid unless the format is safe to hand to snprintf
// with exactly one argument of that kind.
NumKind ClassifyFormat(const char* format) {
  if (format == nullptr) {
    return NumKind::Invalid;
  }
  NumKind kind = NumKind::Invalid;
  int conversions = 0;
  for (std::size_t i = 0; format[i] != '\0'; ++i) {
    if (format[i] != '%') {
      continue;
    }
    ++i;
    if (format[i] == '%') {
      continue;
    }
    while (std::strchr("-+ #0", format[i]) != nullptr && format[i] != '\0') {
      ++i;
    }
    if (!SkipNumber(format, i)) {
      return NumKind::Invalid;
    }
    if (format[i] == '.') {
      ++i;
      if (!SkipNumber(format, i)) {
        return NumKind::Invalid;
      }
    }
    bool longModifier = false;
    if (format[i] == 'l') {
      longModifier = true;
      ++i;
    }
    const char c = format[i];
    if (c == '\0') {
      return NumKind::Invalid;
    }
    if (std::strchr("di", c) != nullptr && !longModifier) {
      kind = NumKind::Int;
    } else if (std::strchr("ouxX", c) != nullptr && !longModifier) {
      kind = NumKind::UnsignedInt;
    } else if (std::strchr("fFeEgGaA", c) != nullptr) {
      kind = NumKind::Double;  // "l" has no effect on these
    } else {
      return NumKind::Invalid;
    }
    if (++conversions > 1) {
      return NumKind::Invalid;
    }
  }
  return conversions == 1 ? kind : NumKind::Invalid;
}

#if defined(_WIN32)
// Numbers never take the decimal comma of a process locale: Windows has no uselocale, so the
// calling thread formats under a locale of its own set to "C" for the call, and gets its own back
// after.
class CNumericScope {
 public:
  CNumericScope() : mode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
    const char* current = setlocale(LC_NUMERIC, nullptr);
    if (current != nullptr && std::strcmp(current, "C") != 0) {
      saved_ = current;
      setlocale(LC_NUMERIC, "C");
    }
  }
  ~CNumericScope() {
    if (!saved_.empty()) setlocale(LC_NUMERIC, saved_.c_str());
    if (mode_ != -1) _configthreadlocale(mode_);
  }
  CNumericScope(const CNumericScope&) = delete;
  CNumericScope& operator=(const CNumericScope&) = delete;

 private:
  int mode_;
  std::string saved_;
};
#else
// The C locale, so that numbers never take the decimal comma of a process locale. Made once, never
// changed; null if the system cannot make it (numbers then follow the process locale).
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The calling thread formats in the C locale for the scope's life.
class CNumericScope {
 public:
  CNumericScope() : previous_(CLocale() != nullptr ? uselocale(CLocale()) : nullptr) {}
  ~CNumericScope() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  CNumericScope(const CNumericScope&) = delete;
  CNumericScope& operator=(const CNumericScope&) = delete;

 private:
  locale_t previous_;
};
#endif

// Formats into text (Latin-1 bytes widened); negative on a formatting failure.
template <typename T>
int FormatInto(std::u32string& text, const char* format, T value) {
  char local[128];
  std::string large;
  const char* bytes = local;
  int n = 0;
  {
    const CNumericScope c;
    n = std::snprintf(local, sizeof local, format, value);
    if (n >= static_cast<int>(sizeof local)) {
      large.resize(static_cast<std::size_t>(n) + 1);
      n = std::snprintf(large.data(), large.size(), format, value);
      bytes = large.data();
    }
  }
  if (n < 0) {
    return -1;
  }
  text.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    text[static_cast<std::size_t>(k)] = static_cast<unsigned char>(bytes[k]);
  }
  return 0;
}

void AssignLatin1(std::u32string& text, const char* latin1) {
  const std::size_t n = latin1 != nullptr ? std::strlen(latin1) : 0;
  text.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    text[k] = static_cast<unsigned char>(latin1[k]);
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = 0xFFFD;
  }
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

TAVUnicodeString::TAVUnicodeString() = default;

TAVUnicodeString::TAVUnicodeString(const char* latin1) {
  AssignLatin1(text_, latin1);
}

TAVUnicodeString::TAVUnicodeString(const TAVUnicodeString& other) : text_(other.text_) {}

TAVUnicodeString::TAVUnicodeString(TAVUnicodeString&& other) noexcept
    : text_(std::move(other.text_)) {
  other.text_.clear();
  other.narrowValid_ = false;
}

TAVUnicodeString::~TAVUnicodeString() = default;

TAVUnicodeString& TAVUnicodeString::operator=(const TAVUnicodeString& other) {
  if (this != &other) {
    text_ = other.text_;
    narrowValid_ = false;
  }
  return *this;
}

TAVUnicodeString& TAVUnicodeString::operator=(TAVUnicodeString&& other) noexcept {
  if (this != &other) {
    text_ = std::move(other.text_);
    other.text_.clear();
    other.narrowValid_ = false;
    narrowValid_ = false;
  }
  return *this;
}

TAVUnicodeString& TAVUnicodeString::operator=(const char* latin1) {
  AssignLatin1(text_, latin1);
  narrowValid_ = false;
  return *this;
}

TAVUnicodeString& TAVUnicodeString::Append(const TAVUnicodeString& other) {
  text_.append(other.text_);  // safe when other is this string
  narrowValid_ = false;
  return *this;
}

TAVUnicodeString TAVUnicodeString::operator+(const char* latin1) const {
  TAVUnicodeString result;
  const std::size_t n = latin1 != nullptr ? std::strlen(latin1) : 0;
  result.text_.reserve(text_.size() + n);
  result.text_ = text_;
  for (std::size_t k = 0; k < n; ++k) {
    result.text_.push_back(static_cast<unsigned char>(latin1[k]));
  }
  return result;
}

int TAVUnicodeString::BuildFromNum(int value, const char* format) {
  narrowValid_ = false;
  int rc = -1;
  switch (ClassifyFormat(format)) {
    case NumKind::Int:
      rc = FormatInto(text_, format, value);
      break;
    case NumKind::UnsignedInt:
      rc = FormatInto(text_, format, static_cast<unsigned>(value));
      break;
    default:
      break;
  }
  if (rc < 0) {
    text_.clear();
  }
  return rc;
}

int TAVUnicodeString::BuildFromNum(double value, const char* format) {
  narrowValid_ = false;
  const int rc = ClassifyFormat(format) == NumKind::Double ? FormatInto(text_, format, value) : -1;
  if (rc < 0) {
    text_.clear();
  }
  return rc;
}

int TAVUnicodeString::Compare(const TAVUnicodeString& other) const {
  return text_ == other.text_ ? 2 : 0;
}

bool TAVUnicodeString::operator==(const char* latin1) const {
  if (latin1 == nullptr) {
    return text_.empty();
  }
  std::size_t k = 0;
  for (; k < text_.size(); ++k) {
    if (latin1[k] == '\0' || text_[k] != static_cast<unsigned char>(latin1[k])) {
      return false;
    }
  }
  return latin1[k] == '\0';
}

bool TAVUnicodeString::operator!=(const char* latin1) const {
  return !(*this == latin1);
}

bool TAVUnicodeString::operator==(const TAVUnicodeString& other) const {
  return text_ == other.text_;
}

bool TAVUnicodeString::operator!=(const TAVUnicodeString& other) const {
  return text_ != other.text_;
}

const char* TAVUnicodeString::ConvertToChar() const {
  if (!narrowValid_) {
    narrow_.resize(text_.size());
    for (std::size_t k = 0; k < text_.size(); ++k) {
      narrow_[k] = text_[k] <= 0xFF ? static_cast<char>(text_[k]) : '?';
    }
    narrowValid_ = true;
  }
  return narrow_.c_str();
}

int TAVUnicodeString::GetLengthInChar() const {
  return static_cast<int>(text_.size());
}

std::string TAVUnicodeString::ToUtf8() const {
  std::string out;
  out.reserve(text_.size());
  for (char32_t cp : text_) {
    AppendUtf8(out, cp);
  }
  return out;
}

TAVUnicodeString TAVUnicodeString::FromUtf8(std::string_view utf8) {
  TAVUnicodeString result;
  std::u32string& out = result.text_;
  out.reserve(utf8.size());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte: this rules out overlong forms, surrogates
    // and code points above U+10FFFF.
    int length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3, cp = b0 & 0x0F;
      lo = b0 == 0xE0 ? 0xA0 : 0x80;
      hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4, cp = b0 & 0x07;
      lo = b0 == 0xF0 ? 0x90 : 0x80;
      hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A broken sequence becomes one U+FFFD for its longest valid beginning.
    int k = 1;
    for (; k < length; ++k) {
      if (i + static_cast<std::size_t>(k) >= n) {
        break;
      }
      const auto b = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    out.push_back(k == length ? cp : char32_t{0xFFFD});
    i += static_cast<std::size_t>(k);
  }
  return result;
}
