#pragma once

#include <string>
#include <string_view>

#include "platform/kit/VarnexPlatformExport.h"

// A Unicode string of the platform. Characters are code points (U+0000 to U+10FFFF). Narrow text
// given to the constructors and operators is Latin-1: each byte is the code point of the same
// value, so the byte 0xD8 is U+00D8 "Ø". UTF-8 conversions exist for terminals and JSON.
class VARNEX_PLATFORM_API TAVUnicodeString {
 public:
  TAVUnicodeString();
  // From NUL-terminated Latin-1 text; null gives the empty string.
  TAVUnicodeString(const char* latin1);  // NOLINT(google-explicit-constructor): platform idiom
  TAVUnicodeString(const TAVUnicodeString& other);
  TAVUnicodeString(TAVUnicodeString&& other) noexcept;
  ~TAVUnicodeString();

  TAVUnicodeString& operator=(const TAVUnicodeString& other);
  TAVUnicodeString& operator=(TAVUnicodeString&& other) noexcept;
  // Replaces the content with Latin-1 text; "" or null empties the string.
  TAVUnicodeString& operator=(const char* latin1);

  // Adds other at the end and returns this string.
  TAVUnicodeString& Append(const TAVUnicodeString& other);
  // A new string: this one followed by the Latin-1 text; this string is unchanged.
  TAVUnicodeString operator+(const char* latin1) const;

  // Replaces the content with the number formatted printf-style ("%d", "%g", "%.1f", ...), always
  // with '.' as the decimal point whatever the process locale. The format must hold exactly one
  // conversion for the value's type, with optional flags (-+ #0), width and precision (digits, at
  // most 4096 each): d, i, o, u, x, X for an int (o, u, x, X show its two's-complement bits);
  // f, F, e, E, g, G, a, A (optionally after l) for a double. Other characters and "%%" are
  // copied. Gives 0 on success; a null format or any other format (no conversion, two, a length
  // modifier, '*', a conversion of the other type) gives a negative value and leaves the string
  // empty, so a stale number never passes for the new one.
  int BuildFromNum(int value, const char* format);
  int BuildFromNum(double value, const char* format);

  // 2 when both strings hold the same characters, 0 otherwise.
  int Compare(const TAVUnicodeString& other) const;

  bool operator==(const char* latin1) const;
  bool operator!=(const char* latin1) const;
  bool operator==(const TAVUnicodeString& other) const;
  bool operator!=(const TAVUnicodeString& other) const;

  // NUL-terminated Latin-1 text, valid until this string changes or ends. A character above
  // U+00FF is given as '?'.
  const char* ConvertToChar() const;
  operator const char*() const { return ConvertToChar(); }  // NOLINT: platform idiom

  // Number of characters (code points).
  int GetLengthInChar() const;
  bool IsEmpty() const { return text_.empty(); }

  // UTF-8 form of the text, and a string made from UTF-8 (invalid sequences become U+FFFD).
  std::string ToUtf8() const;
  static TAVUnicodeString FromUtf8(std::string_view utf8);

  // The code points themselves.
  const std::u32string& Chars() const { return text_; }

 private:
  std::u32string text_;
  mutable std::string narrow_;  // cache behind ConvertToChar
  mutable bool narrowValid_ = false;
};
