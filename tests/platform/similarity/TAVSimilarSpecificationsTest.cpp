/*
 * Pins the text format of the specifications and the behaviour of the set filled from it. Content
 * goes in through LoadFromText, LoadFromFile or SetValue, and small helpers read it back as a
 * version, a descriptor count and lists of pairs. Pairs are numbered from 1 across all
 * descriptors, so finding one descriptor's pairs takes the counts of those before it. A successful
 * load replaces the whole content; a failed one leaves the set empty and a reason in
 * LastLoadError().
 */
#include "platform/similarity/TAVSimilarSpecifications.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TempFile.h"

namespace {

using varnex::testing::TempFile;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The set is reference-counted, so the smart pointer gives its reference back through Release and
// never calls delete.
struct SetDeleter {
  void operator()(TAVSimilarSpecifications* set) const { set->Release(); }
};
using SetPtr = std::unique_ptr<TAVSimilarSpecifications, SetDeleter>;

// The pointer takes over the reference that Create gives, so no AddRef is needed.
SetPtr NewSet() {
  return SetPtr(TAVSimilarSpecifications::Create());
}

// Pairs of descriptor index (0-based), read through the interface only.
Pairs PairsOf(TAVSimilarSpecifications& set, int index) {
  TAVRawCollint counts(0);
  EXPECT_GE(set.GetNbSpecsPerDescriptor(counts), 0);
  int first = 1;
  // The collection is indexed from 1. With counts 2, 0, 1 and index 2, `first` becomes 1 + 2 + 0 =
  // 3, the position of the third descriptor's first pair.
  for (int d = 1; d <= index; ++d) first += counts[d];
  Pairs out;
  // index + 1 turns the 0-based argument into the collection's 1-based slot, so index has to be
  // below the descriptor count. A descriptor without pairs gives an empty list.
  for (int k = 0; k < counts[index + 1]; ++k) {
    TAVUnicodeString key;
    TAVUnicodeString value;
    EXPECT_GE(set.GetKeyValueAt(first + k, key, value), 0);
    out.emplace_back(key.ToUtf8(), value.ToUtf8());
  }
  return out;
}

int Descriptors(TAVSimilarSpecifications& set) {
  int count = -1;
  EXPECT_GE(set.GetNbDescriptors(count), 0);
  return count;
}

int Version(TAVSimilarSpecifications& set) {
  int version = -1;
  EXPECT_GE(set.GetVersion(version), 0);
  return version;
}

// Describes the state after a failed load. Position 1 is the lowest valid one, so its refusal
// means that no pair is left.
void ExpectEmpty(TAVSimilarSpecifications& set) {
  EXPECT_EQ(Version(set), 0);
  EXPECT_EQ(Descriptors(set), 0);
  TAVUnicodeString key("untouched");
  TAVUnicodeString value("untouched");
  EXPECT_LT(set.GetKeyValueAt(1, key, value), 0);
  TAVRawCollint counts(0);
  // A stale entry goes in first, so size 0 proves that the getter empties the collection even when
  // it has nothing to report.
  counts.Append(99);
  set.GetNbSpecsPerDescriptor(counts);
  EXPECT_EQ(counts.Size(), 0);
}

// A valid text that uses the lenient parts of the format: comments and a blank line before the
// version, blanks and tabs around keys and values, a second '=' and a '#' inside a value, and an
// empty value. The rejection and file tests also use it to fill a set.
const char kGood[] =
    "# default descriptors\n"
    "\n"
    "VARNEX-SIMILAR-SPECS 418\n"
    "[SDD_2016]\n"
    "family = SDD\n"
    "name=SDD 2016  \n"
    "  code =\t0042\t\n"
    "\t# a comment inside a section\n"
    "formula = a=b # not a comment\n"
    "empty =\n"
    "[ART3D_2015_surf_pca]\n"
    "family = ART3D\n"
    "name = ART3D\n";

TEST(SpecificationFile, ReadsVersionDescriptorsAndPairsInFileOrder) {
  SetPtr set = NewSet();
  ASSERT_EQ(set->LoadFromText(kGood), S_OK) << set->LastLoadError();
  EXPECT_EQ(Version(*set), 418);
  ASSERT_EQ(Descriptors(*set), 2);
  // A line splits at its first '=' and both sides are trimmed, so the formula keeps its second
  // '='. A '#' starts a comment only as the first non-blank character. Values stay text, so 0042
  // keeps its zeros.
  EXPECT_EQ(PairsOf(*set, 0), (Pairs{{"family", "SDD"},
                                     {"name", "SDD 2016"},
                                     {"code", "0042"},
                                     {"formula", "a=b # not a comment"},
                                     {"empty", ""}}));
  EXPECT_EQ(PairsOf(*set, 1), (Pairs{{"family", "ART3D"}, {"name", "ART3D"}}));
  // Descriptor ids are looked up from 0, unlike the pair positions, which start at 1.
  EXPECT_EQ(set->GetDescriptorId(0), "SDD_2016");
  EXPECT_EQ(set->GetDescriptorId(1), "ART3D_2015_surf_pca");
  EXPECT_TRUE(set->LastLoadError().empty());
}

TEST(SpecificationFile, AcceptsLineEndVariantsAndBoundaries) {
  // 128 characters is the longest accepted key or id; the rejection table tries 129.
  const std::string key128(128, 'k');
  const std::string id128(128, 'i');
  struct Case {
    const char* what;
    std::string text;
    int version;
    // Pairs of the first descriptor only, so the rows with a section [b] do not compare what that
    // section holds.
    Pairs first;
  };
  // The version runs from 0 to 1000000 and is read as decimal, so 000418 gives 418. A carriage
  // return is dropped at the end of a line, even when the text stops right after it.
  const std::vector<Case> cases = {
      {"CRLF line ends", "VARNEX-SIMILAR-SPECS 7\r\n[a]\r\nk = v\r\n", 7, {{"k", "v"}}},
      {"last line without line end", "VARNEX-SIMILAR-SPECS 7\n[a]\nk = v", 7, {{"k", "v"}}},
      {"last line CR without LF", "VARNEX-SIMILAR-SPECS 7\n[a]\nk = v\r", 7, {{"k", "v"}}},
      {"byte order mark", "\xEF\xBB\xBFVARNEX-SIMILAR-SPECS 7\n[a]\nk=v\n", 7, {{"k", "v"}}},
      {"blanks around version and section",
       "  VARNEX-SIMILAR-SPECS \t 0 \n\t[a] \nk=v\n",
       0,
       {{"k", "v"}}},
      {"largest version", "VARNEX-SIMILAR-SPECS 1000000\n[a]\n", 1000000, {}},
      {"leading zeros", "VARNEX-SIMILAR-SPECS 000418\n[a]\n", 418, {}},
      {"longest key and id",
       "VARNEX-SIMILAR-SPECS 1\n[" + id128 + "]\n" + key128 + " = v\n",
       1,
       {{key128, "v"}}},
      {"name characters",
       "VARNEX-SIMILAR-SPECS 1\n[A-z.0_9]\nK.e-y_9 = v\n",
       1,
       {{"K.e-y_9", "v"}}},
      {"UTF-8 value",
       "VARNEX-SIMILAR-SPECS 1\n[a]\nk = \xC3\x98 \xE2\x82\xAC\n",
       1,
       {{"k", "\xC3\x98 \xE2\x82\xAC"}}},
      {"same key in two sections", "VARNEX-SIMILAR-SPECS 1\n[a]\nk=1\n[b]\nk=2\n", 1, {{"k", "1"}}},
      {"section without pairs", "VARNEX-SIMILAR-SPECS 1\n[a]\n[b]\nk=2\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPtr set = NewSet();
    ASSERT_EQ(set->LoadFromText(c.text), S_OK) << set->LastLoadError();
    EXPECT_EQ(Version(*set), c.version);
    ASSERT_GE(Descriptors(*set), 1);
    EXPECT_EQ(PairsOf(*set, 0), c.first);
  }
}

TEST(SpecificationFile, UnicodeValueReachesTheKitAsCodePoints) {
  SetPtr set = NewSet();
  // The bytes C3 98 hold the bits 0x03 and 0x18, and (0x03 << 6) | 0x18 = 0xD8. One code point has
  // to come back, not two bytes.
  ASSERT_EQ(set->LoadFromText("VARNEX-SIMILAR-SPECS 1\n[a]\nk = \xC3\x98\n"), S_OK);
  TAVUnicodeString value;
  ASSERT_EQ(set->GetValue("k", value), S_OK);
  EXPECT_EQ(value.Chars(), std::u32string(U"\u00D8"));
}

TEST(SpecificationFile, LimitsAreInclusive) {
  std::string many = "VARNEX-SIMILAR-SPECS 1\n";
  // Appended piece by piece: "literal" + std::string&& trips a false -Wrestrict of GCC 12 at -O3.
  for (int i = 0; i < 1024; ++i) many.append("[d").append(std::to_string(i)).append("]\nk = v\n");
  // The pairs share one section, so each needs a key of its own; a repeated key would be refused
  // before the limit is reached.
  std::string pairs = "VARNEX-SIMILAR-SPECS 1\n[a]\n";
  for (int i = 0; i < 4096; ++i) pairs.append("k").append(std::to_string(i)).append(" = v\n");
  // "k = " takes 4 bytes, so the filler brings the last line to exactly 65536 bytes. It has no
  // line end.
  const std::string longLine = "VARNEX-SIMILAR-SPECS 1\n[a]\nk = " + std::string(65536 - 4, 'x');

  SetPtr set = NewSet();
  ASSERT_EQ(set->LoadFromText(many), S_OK) << set->LastLoadError();
  EXPECT_EQ(Descriptors(*set), 1024);
  // The same set is loaded again without a reset, since a load replaces the earlier content.
  ASSERT_EQ(set->LoadFromText(pairs), S_OK) << set->LastLoadError();
  EXPECT_EQ(PairsOf(*set, 0).size(), 4096u);
  ASSERT_EQ(set->LoadFromText(longLine), S_OK) << set->LastLoadError();
  EXPECT_EQ(PairsOf(*set, 0)[0].second.size(), 65536u - 4);
}

TEST(SpecificationFile, RejectsMalformedInputAndLeavesTheSetEmpty) {
  const std::string head = "VARNEX-SIMILAR-SPECS 418\n";
  std::string tooManyDescriptors = head;
  for (int i = 0; i < 1025; ++i)
    tooManyDescriptors.append("[d").append(std::to_string(i)).append("]\n");
  std::string tooManyPairs = head + "[a]\n";
  for (int i = 0; i < 4097; ++i) tooManyPairs.append("k").append(std::to_string(i)).append("=v\n");
  // Padded with comment lines, which the format allows, so only the size can cause the refusal.
  // The loop stops at the first length above the limit.
  std::string huge = head + "[a]\n";
  while (huge.size() <= TAVSimilarSpecifications::kMaxFileBytes) huge += "# padding padding\n";

  struct Case {
    const char* what;
    std::string text;
    const char* reason;  // part of LastLoadError()
  };
  // The NUL row passes its length, 4 + 5 + 3 = 12, because a string built from the bare literal
  // would end at the zero byte. The long line has 4 + 65533 = 65537 bytes, one too many. Among the
  // UTF-8 rows, C0 AF is a two-byte form of '/', ED A0 80 would be U+D800, and F4 90 80 80 would
  // be U+110000.
  const std::vector<Case> cases = {
      {"empty text", "", "no \"VARNEX-SIMILAR-SPECS"},
      {"comments only", "# a\n   \n\t# b\n", "no \"VARNEX-SIMILAR-SPECS"},
      {"wrong magic word", "VARNEX-SIMILAR-SPEC 418\n", "line 1: expected"},
      {"magic glued to version", "VARNEX-SIMILAR-SPECS418\n", "line 1: expected"},
      {"no version", "VARNEX-SIMILAR-SPECS\n", "line 1: expected"},
      {"version not a number", "VARNEX-SIMILAR-SPECS 4x8\n", "line 1: expected"},
      {"negative version", "VARNEX-SIMILAR-SPECS -1\n", "line 1: expected"},
      {"version above the limit", "VARNEX-SIMILAR-SPECS 1000001\n", "line 1: expected"},
      {"version overflowing int", "VARNEX-SIMILAR-SPECS 99999999999999999999\n", "expected"},
      {"extra word after version", "VARNEX-SIMILAR-SPECS 418 beta\n", "line 1: expected"},
      {"section before version", "[a]\nVARNEX-SIMILAR-SPECS 418\n", "line 1: expected"},
      {"pair before first section", head + "k = v\n[a]\n", "line 2: pair before"},
      {"duplicate section", head + "[a]\n[b]\n[a]\n", "line 4: duplicate section"},
      {"duplicate key", head + "[a]\nk = 1\nj = 2\nk = 3\n", "line 5: duplicate key"},
      {"second version line", head + "[a]\n" + head, "line 3: malformed line"},
      {"line without '='", head + "[a]\nfamily SDD\n", "line 3: malformed line"},
      {"blank inside key", head + "[a]\nfa mily = SDD\n", "line 3: malformed key"},
      {"empty key", head + "[a]\n = SDD\n", "line 3: malformed key"},
      {"key too long", head + "[a]\n" + std::string(129, 'k') + "=v\n", "malformed key"},
      {"key with other character", head + "[a]\nfam!ly=v\n", "malformed key"},
      {"empty section id", head + "[]\n", "malformed section id"},
      {"blank in section id", head + "[a b]\n", "malformed section id"},
      {"section id too long", head + "[" + std::string(129, 'i') + "]\n", "malformed section id"},
      {"unclosed section", head + "[abc\n", "malformed section header"},
      {"text after section", head + "[abc] x\n", "malformed section header"},
      {"NUL byte", head + std::string("[a]\nk = v\0w\n", 12), "NUL"},
      {"lone continuation byte", head + "[a]\nk = \x80\n", "invalid UTF-8"},
      {"overlong encoding", head + "[a]\nk = \xC0\xAF\n", "invalid UTF-8"},
      {"overlong three bytes", head + "[a]\nk = \xE0\x80\xAF\n", "invalid UTF-8"},
      {"surrogate", head + "[a]\nk = \xED\xA0\x80\n", "invalid UTF-8"},
      {"above U+10FFFF", head + "[a]\nk = \xF4\x90\x80\x80\n", "invalid UTF-8"},
      {"truncated sequence at end", head + "[a]\nk = \xE2\x82", "invalid UTF-8"},
      {"Latin-1 byte", head + "[a]\nk = \xD8\n", "invalid UTF-8"},
      {"carriage return inside a value", head + "[a]\nk = a\rb\n", "stray carriage return"},
      {"line above 64 KiB", head + "[a]\nk = " + std::string(65536 - 3, 'x') + "\n",
       "line 3: line longer"},
      {"more than 1024 descriptors", tooManyDescriptors, "too many descriptors"},
      {"more than 4096 pairs", tooManyPairs, "too many pairs"},
      {"file above 16 MiB", huge, "larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPtr set = NewSet();
    // Filled first: a failed load must not keep any of it.
    ASSERT_EQ(set->LoadFromText(kGood), S_OK);
    EXPECT_LT(set->LoadFromText(c.text), 0);
    EXPECT_NE(set->LastLoadError().find(c.reason), std::string::npos) << set->LastLoadError();
    // This includes version 0: rows with a valid first line must not leave its 418 behind when a
    // later line fails.
    ExpectEmpty(*set);
  }
}

TEST(SpecificationFile, LoadFromFileReadsTheFileAtAUtf8Path) {
  // The name is split into two literals because a hex escape takes in every hex digit that
  // follows: in \xA9cs the c would become part of the number.
  TempFile file(kGood,
                "sp\xC3\xA9"
                "cs-\xC3\x98.txt");
  SetPtr set = NewSet();
  ASSERT_EQ(set->LoadFromFile(TAVUnicodeString::FromUtf8(file.Path())), S_OK)
      << set->LastLoadError();
  EXPECT_EQ(Version(*set), 418);
  EXPECT_EQ(Descriptors(*set), 2);
}

TEST(SpecificationFile, LoadFromFileRefusesWhatIsNotAReadableSmallFile) {
  TempFile good(kGood);
  // Readable, but with a duplicate section, so the failure has to come from the parser and not
  // from file access.
  TempFile bad("VARNEX-SIMILAR-SPECS 418\n[a]\n[a]\n");
  TempFile large("");
  {
    // One byte written past the limit extends the file; resize_file fails under Wine.
    std::ofstream out(std::filesystem::path(large.Path()), std::ios::binary);
    out.seekp(static_cast<std::streamoff>(TAVSimilarSpecifications::kMaxFileBytes));
    out.put('x');
  }
  // The stream was closed at the end of the block above. While it was open, the byte could still
  // sit in its buffer and the size would be too small.
  ASSERT_EQ(std::filesystem::file_size(large.Path()), TAVSimilarSpecifications::kMaxFileBytes + 1);

  struct Case {
    const char* what;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"empty path", ""},
      {"missing file", good.Directory() + "/missing.txt"},
      {"directory", good.Directory()},
      {"malformed content", bad.Path()},
      {"file above 16 MiB", large.Path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPtr set = NewSet();
    // A successful load clears the error text, so a non-empty one afterwards belongs to the second
    // load.
    ASSERT_EQ(set->LoadFromFile(TAVUnicodeString::FromUtf8(good.Path())), S_OK);
    EXPECT_LT(set->LoadFromFile(TAVUnicodeString::FromUtf8(c.path)), 0);
    EXPECT_FALSE(set->LastLoadError().empty());
    ExpectEmpty(*set);
  }
}

TEST(SpecificationSet, SetValueReplacesTheFirstPairOrAddsToTheLastDescriptor) {
  SetPtr set = NewSet();
  // An empty set gains a first descriptor.
  EXPECT_EQ(set->SetValue("family", "SDD"), S_OK);
  EXPECT_EQ(Descriptors(*set), 1);
  ASSERT_EQ(set->LoadFromText("VARNEX-SIMILAR-SPECS 1\n[a]\nk = 1\n[b]\nk = 2\nj = 3\n"), S_OK);
  // The key k is in both sections. The search runs in file order and stops at the first match, so
  // [b] keeps its 2.
  EXPECT_EQ(set->SetValue("k", "changed"), S_OK);
  // No descriptor has this key, so the pair goes to the end of [b], the last one.
  EXPECT_EQ(set->SetValue("new", "added"), S_OK);
  EXPECT_EQ(PairsOf(*set, 0), (Pairs{{"k", "changed"}}));
  EXPECT_EQ(PairsOf(*set, 1), (Pairs{{"k", "2"}, {"j", "3"}, {"new", "added"}}));
  TAVUnicodeString value;
  EXPECT_EQ(set->GetValue("new", value), S_OK);
  EXPECT_EQ(value, "added");
}

TEST(SpecificationSet, ReadsOutsideTheContentFailAndChangeNothing) {
  SetPtr set = NewSet();
  ASSERT_EQ(set->LoadFromText("VARNEX-SIMILAR-SPECS 1\n[a]\nk = 1\n[b]\nj = 2\n"), S_OK);
  TAVUnicodeString key("K");
  TAVUnicodeString value("V");
  EXPECT_LT(set->GetValue("missing", value), 0);
  EXPECT_EQ(value, "V");
  // With two pairs stored, the valid positions are 1 and 2. The list tries just below, a negative,
  // just above and far beyond.
  for (int position : {0, -1, 3, 1 << 30}) {
    SCOPED_TRACE(position);
    EXPECT_LT(set->GetKeyValueAt(position, key, value), 0);
    EXPECT_EQ(key, "K");
    EXPECT_EQ(value, "V");
  }
  // Positions run over all descriptors, the first descriptor's pairs first.
  EXPECT_EQ(set->GetKeyValueAt(2, key, value), S_OK);
  // [a] holds one pair, so position 2 is the first pair of [b].
  EXPECT_EQ(key, "j");
  EXPECT_EQ(value, "2");
}

TEST(SpecificationSet, CountsReplaceWhatTheCollectionHeld) {
  SetPtr set = NewSet();
  ASSERT_EQ(set->LoadFromText("VARNEX-SIMILAR-SPECS 1\n[a]\nk=1\nj=2\n[b]\n[c]\nk=3\n"), S_OK);
  TAVRawCollint counts(0);
  // Four entries against three descriptors: a getter that overwrote slots without shrinking the
  // collection would leave a size of 4.
  counts.Append(42);
  counts.Append(43);
  counts.Append(44);
  counts.Append(45);
  ASSERT_EQ(set->GetNbSpecsPerDescriptor(counts), S_OK);
  ASSERT_EQ(counts.Size(), 3);
  EXPECT_EQ(counts[1], 2);
  // A section without pairs keeps its slot with a 0. Without it, later counts would belong to the
  // wrong descriptor.
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(counts[3], 1);
}

TEST(SpecificationSet, ReleaseEndsTheSetAtZero) {
  // A raw pointer on purpose: SetPtr would call Release once more after the count has reached
  // zero.
  TAVSimilarSpecifications* set = TAVSimilarSpecifications::Create();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->AddRef(), 2u);
  EXPECT_EQ(set->Release(), 1u);
  EXPECT_EQ(set->Release(), 0u);  // ends here; ASan reports a leak or a double free otherwise
}

}  // namespace
