/*
 * Reads the specification text format into a version and an ordered list of descriptors, and
 * answers lookups, counts and builder calls from them. LoadFromFile reads the bytes under a size
 * limit and passes them to LoadFromText, which checks the text as a whole, parses it line by line
 * into locals, and moves these into the members at the end. Both loads begin with Clear, so the
 * earlier content is lost even when the load fails.
 */
#include "platform/similarity/TAVSimilarSpecifications.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <system_error>
#include <utility>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Checks section ids and keys alike. The ranges are spelled out, so the answer does not depend on
// the locale.
bool IsName(std::string_view text) {
  if (text.empty() || text.size() > TAVSimilarSpecifications::kMaxNameLength) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Gives the offset of the
// first bad byte, or npos.
std::size_t FindInvalidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    // Allowed range of the second byte, narrowed below for the leads where the full range would
    // let in a forbidden form.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      // Not a possible lead: a continuation byte with no lead before it, 0xC0 or 0xC1, or anything
      // above 0xF4.
      return i;
    }
    // The sequence is cut off by the end of the text. With a three-byte lead and two bytes left,
    // extra is 2 and 2 <= 2, so the lead is reported; this check also keeps bytes[i + k] in
    // bounds.
    if (size - i <= extra) return i;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = bytes[i + k];
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (next < lo || next > hi) return i;
    }
    i += extra + 1;
  }
  return std::string_view::npos;
}

// Takes the magic word, at least one blank, then decimal digits and nothing else. version is
// written only on success.
bool ParseVersionLine(std::string_view line, int& version) {
  static constexpr std::string_view kMagic = "VARNEX-SIMILAR-SPECS";
  line = TrimBlanks(line);
  if (line.substr(0, kMagic.size()) != kMagic) return false;
  line.remove_prefix(kMagic.size());
  // Without this check the magic word run together with its number, as in
  // "VARNEX-SIMILAR-SPECS418", would pass.
  if (line.empty() || !IsBlank(line.front())) return false;
  line = TrimBlanks(line);
  // Sixteen digits at most keep number below 10^16, so the sum cannot overflow before the range
  // check. Leading zeros are accepted: "0418" gives 418.
  if (line.empty() || line.size() > 16) return false;
  long long number = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > TAVSimilarSpecifications::kMaxVersion) return false;
  version = static_cast<int>(number);
  return true;
}

}  // namespace

TAVSimilarSpecifications* TAVSimilarSpecifications::Create() {
  return new (std::nothrow) TAVSimilarSpecifications();
}

// Searches the descriptors in order and gives the first match, so a key repeated in a later
// section is hidden by the earlier one. The pointer goes stale once pairs or descriptors are added
// or cleared.
TAVSimilarSpecifications::Pair* TAVSimilarSpecifications::FindPair(const TAVUnicodeString& key) {
  for (Descriptor& descriptor : descriptors_) {
    for (Pair& pair : descriptor.pairs) {
      if (pair.key.Compare(key) == 2) return &pair;
    }
  }
  return nullptr;
}

// Replaces the value in place when the key exists in any descriptor; otherwise the pair goes to
// the end of the last one. On an empty set AddPair first makes a descriptor with an empty id.
HRESULT TAVSimilarSpecifications::SetValue(const TAVUnicodeString& key,
                                           const TAVUnicodeString& value) {
  if (Pair* pair = FindPair(key)) {
    pair->value = value;
    return S_OK;
  }
  AddPair(key, value);
  return S_OK;
}

HRESULT TAVSimilarSpecifications::GetValue(const TAVUnicodeString& key, TAVUnicodeString& value) {
  const Pair* pair = FindPair(key);
  if (pair == nullptr) return E_FAIL;
  value = pair->value;
  return S_OK;
}

// position starts at 1 and runs through all descriptors as one list. With sections of 3 and 2
// pairs, position 4 gives left = 3, which is past the first section; taking off 3 leaves 0, the
// first pair of the second section. Position 6 runs out of sections and gives E_INVALIDARG.
HRESULT TAVSimilarSpecifications::GetKeyValueAt(int position, TAVUnicodeString& key,
                                                TAVUnicodeString& value) {
  if (position < 1) return E_INVALIDARG;
  std::size_t left = static_cast<std::size_t>(position) - 1;
  for (const Descriptor& descriptor : descriptors_) {
    if (left < descriptor.pairs.size()) {
      key = descriptor.pairs[left].key;
      value = descriptor.pairs[left].value;
      return S_OK;
    }
    left -= descriptor.pairs.size();
  }
  return E_INVALIDARG;
}

HRESULT TAVSimilarSpecifications::GetNbDescriptors(int& count) {
  count = static_cast<int>(descriptors_.size());
  return S_OK;
}

// One count per descriptor, in order and with zeros for empty ones, so the counts line up with the
// indexes of GetDescriptorId and with the walk in GetKeyValueAt.
HRESULT TAVSimilarSpecifications::GetNbSpecsPerDescriptor(TAVRawCollint& counts) {
  counts.RemoveAll();
  for (const Descriptor& descriptor : descriptors_) {
    counts.Append(static_cast<int>(descriptor.pairs.size()));
  }
  return S_OK;
}

HRESULT TAVSimilarSpecifications::GetVersion(int& version) {
  version = version_;
  return S_OK;
}

void TAVSimilarSpecifications::AddDescriptor(const std::string& id) {
  descriptors_.push_back(Descriptor{id, {}});
}

void TAVSimilarSpecifications::AddPair(const TAVUnicodeString& key, const TAVUnicodeString& value) {
  if (descriptors_.empty()) descriptors_.push_back(Descriptor{});
  descriptors_.back().pairs.push_back(Pair{key, value});
}

std::string TAVSimilarSpecifications::GetDescriptorId(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= descriptors_.size()) return {};
  return descriptors_[static_cast<std::size_t>(index)].id;
}

// Leaves lastLoadError_ alone; the loads reset it themselves.
void TAVSimilarSpecifications::Clear() {
  version_ = 0;
  descriptors_.clear();
}

HRESULT TAVSimilarSpecifications::LoadFromText(std::string_view text) {
  Clear();
  lastLoadError_.clear();
  auto fail = [this](std::size_t line, const std::string& why) {
    lastLoadError_ = line == 0 ? why : "line " + std::to_string(line) + ": " + why;
    return E_FAIL;
  };

  if (text.size() > kMaxFileBytes) return fail(0, "file larger than 16 MiB");
  if (text.find('\0') != std::string_view::npos) return fail(0, "NUL byte");
  if (FindInvalidUtf8(text) != std::string_view::npos) return fail(0, "invalid UTF-8");
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  // Everything is gathered in locals, so a return through fail leaves the members as Clear set
  // them.
  int version = 0;
  bool haveVersion = false;
  std::vector<Descriptor> descriptors;
  std::set<std::string> ids;
  std::set<std::string> keysOfSection;

  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++lineNumber;
    std::size_t end = text.find('\n', start);
    // The last line may lack its "\n"; start then becomes size + 1 and the loop ends.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Drops one "\r" only, so a line ending in "\r\r\n" still fails as a stray carriage return
    // below.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Checked before comments are skipped, so an overlong comment line fails too.
    if (line.size() > kMaxLineBytes) return fail(lineNumber, "line longer than 64 KiB");
    if (line.find('\r') != std::string_view::npos) return fail(lineNumber, "stray carriage return");

    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;

    if (!haveVersion) {
      if (!ParseVersionLine(trimmed, version)) {
        return fail(lineNumber, "expected \"VARNEX-SIMILAR-SPECS <version>\"");
      }
      haveVersion = true;
      continue;
    }

    if (trimmed.front() == '[') {
      // A lone "[" fails here because its last character is also "[", so the size - 2 below cannot
      // wrap around.
      if (trimmed.back() != ']') return fail(lineNumber, "malformed section header");
      const std::string_view id = trimmed.substr(1, trimmed.size() - 2);
      if (!IsName(id)) return fail(lineNumber, "malformed section id");
      if (!ids.insert(std::string(id)).second) return fail(lineNumber, "duplicate section");
      if (descriptors.size() >= kMaxDescriptors) return fail(lineNumber, "too many descriptors");
      descriptors.push_back(Descriptor{std::string(id), {}});
      // Keys have to be unique within a section only; the next section may use the same ones
      // again.
      keysOfSection.clear();
      continue;
    }

    // Splits at the first '=', so "a = b = c" gives key "a" and value "b = c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail(lineNumber, "malformed line");
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    if (!IsName(key)) return fail(lineNumber, "malformed key");
    if (descriptors.empty()) return fail(lineNumber, "pair before the first section");
    if (!keysOfSection.insert(std::string(key)).second) return fail(lineNumber, "duplicate key");
    Descriptor& descriptor = descriptors.back();
    if (descriptor.pairs.size() >= kMaxPairsPerDescriptor) {
      return fail(lineNumber, "too many pairs in one descriptor");
    }
    const std::string_view value = TrimBlanks(line.substr(equals + 1));
    descriptor.pairs.push_back(
        Pair{TAVUnicodeString::FromUtf8(key), TAVUnicodeString::FromUtf8(value)});
  }
  // Reached with an empty text or one of blank lines and comments only. A version line with no
  // sections after it is a valid empty set.
  if (!haveVersion) return fail(0, "no \"VARNEX-SIMILAR-SPECS <version>\" line");

  version_ = version;
  descriptors_ = std::move(descriptors);
  return S_OK;
}

HRESULT TAVSimilarSpecifications::LoadFromFile(const TAVUnicodeString& path) {
  // Repeated from LoadFromText because the early returns below never get there.
  Clear();
  lastLoadError_.clear();
  const std::string utf8 = path.ToUtf8();
  if (utf8.empty()) {
    lastLoadError_ = "empty path";
    return E_FAIL;
  }
  // The u8string makes the path be read as UTF-8, whatever narrow encoding the platform uses.
  const std::filesystem::path file(std::u8string(utf8.begin(), utf8.end()));
  std::error_code error;
  // With an error_code the call gives false for a missing file instead of throwing.
  if (!std::filesystem::is_regular_file(file, error)) {
    lastLoadError_ = "not a regular file: " + utf8;
    return E_FAIL;
  }
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > kMaxFileBytes) {
    lastLoadError_ = error ? "cannot size " + utf8 : "file larger than 16 MiB";
    return E_FAIL;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    lastLoadError_ = "cannot open " + utf8;
    return E_FAIL;
  }
  // Read to the end but never past the limit: the file may have changed since it was sized.
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  char chunk[64 * 1024];
  while (in) {
    in.read(chunk, sizeof chunk);
    // The last read usually comes up short and sets the fail bit, yet its bytes count; gcount says
    // how many arrived.
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
      lastLoadError_ = "file larger than 16 MiB";
      return E_FAIL;
    }
  }
  // Only bad() means a read error here; eof and fail are how the loop normally ends.
  if (in.bad()) {
    lastLoadError_ = "cannot read " + utf8;
    return E_FAIL;
  }
  return LoadFromText(text);
}
