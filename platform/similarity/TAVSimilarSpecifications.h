#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/TAVRawCollint.h"
#include "platform/kit/TAVUnicodeString.h"
#include "platform/kit/VarnexPlatformExport.h"
#include "platform/similarity/TAVISimilarSpecifications.h"
#include "platform/similarity/TAVRefCounted.h"

// The engine's specification set: a version and descriptors, each an id and its key/value pairs in
// order. It reads the specification file format:
//
//   UTF-8 text; lines end with "\n", a "\r" just before it is dropped; no other "\r", no NUL.
//   A line whose first non-blank character is '#' is a comment; blank lines are ignored.
//   The first other line is the magic word and the version:   VARNEX-SIMILAR-SPECS 418
//     (version: decimal digits, 0 to 1000000).
//   A section starts a descriptor:                            [SDD_2016]
//     (id: 1 to 128 of A-Z a-z 0-9 _ . -, unique in the file).
//   A pair belongs to the section above it:                   family = SDD
//     (key: 1 to 128 of the same characters, once per section; value: the rest of the line after
//     the first '=', blanks and tabs trimmed at both ends; it may be empty).
//   Limits: 16 MiB per file, 64 KiB per line, 1024 descriptors, 4096 pairs per descriptor.
//   A leading UTF-8 byte order mark is skipped.
//
// Loading is all-or-nothing: on any failure the set is left empty (version 0, no descriptors) and
// LastLoadError() says what was wrong and on which line.
class VARNEX_PLATFORM_API TAVSimilarSpecifications
    : public TAVRefCounted<TAVISimilarSpecifications> {
 public:
  static constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;
  static constexpr std::size_t kMaxLineBytes = 64u * 1024u;
  static constexpr std::size_t kMaxDescriptors = 1024;
  static constexpr std::size_t kMaxPairsPerDescriptor = 4096;
  static constexpr std::size_t kMaxNameLength = 128;
  static constexpr int kMaxVersion = 1000000;

  // A new empty set (version 0, count 1), or null when memory runs out.
  static TAVSimilarSpecifications* Create();

  HRESULT SetValue(const TAVUnicodeString& key, const TAVUnicodeString& value) override;
  HRESULT GetValue(const TAVUnicodeString& key, TAVUnicodeString& value) override;
  HRESULT GetKeyValueAt(int position, TAVUnicodeString& key, TAVUnicodeString& value) override;
  // path is taken as UTF-8. A missing, unreadable, non-regular or too large file fails like a
  // malformed one.
  HRESULT LoadFromFile(const TAVUnicodeString& path) override;
  HRESULT GetNbDescriptors(int& count) override;
  HRESULT GetNbSpecsPerDescriptor(TAVRawCollint& counts) override;
  HRESULT GetVersion(int& version) override;

  // Builders (not part of the interface).
  // Parses text in the file format; same all-or-nothing contract as LoadFromFile.
  HRESULT LoadFromText(std::string_view text);
  void SetVersion(int version) { version_ = version; }
  // Adds an empty descriptor at the end; id is what GetDescriptorId gives for it.
  void AddDescriptor(const std::string& id);
  // Adds a pair at the end of the last descriptor (making one when there is none). Unlike the
  // file, a builder may repeat a key; GetValue and SetValue then see the first one.
  void AddPair(const TAVUnicodeString& key, const TAVUnicodeString& value);
  // Id of descriptor index (0-based), empty when out of range.
  std::string GetDescriptorId(int index) const;
  // Why the last load failed, with its line number; empty after a successful load.
  const std::string& LastLoadError() const { return lastLoadError_; }

 private:
  struct Pair {
    TAVUnicodeString key;
    TAVUnicodeString value;
  };
  struct Descriptor {
    std::string id;
    std::vector<Pair> pairs;
  };

  TAVSimilarSpecifications() = default;
  ~TAVSimilarSpecifications() override = default;
  void Clear();
  Pair* FindPair(const TAVUnicodeString& key);

  int version_ = 0;
  std::vector<Descriptor> descriptors_;
  std::string lastLoadError_;
};
