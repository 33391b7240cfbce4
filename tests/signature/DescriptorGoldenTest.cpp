// Golden values of the default descriptors on the bundled sample parts: the hash key, a few
// values of each precondition and signature entry (the pose-frame surface they start from is
// pinned beside the descriptors' own tests).
// They change only on purpose (a change of the descriptors' math), never in a refactoring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/scene/TAVRepPtr.h"
#include "platform/services/PLMBasicFileUtilities.h"
#include "signature/PLMSimilarOper.h"
#include "tools/import/PartImporter.h"

namespace {

// Imports one sample and holds its representation for as long as the test needs it. The pointer
// can be null after a failed import, so callers have to check it before use.
struct Part {
  TAVRepPtr<TAV3DRep> rep;
  explicit Part(const std::string& name) {
    ImportResult r = PartImporter::importFile(std::string(VARNEX_SAMPLES_DIR) + "/" + name);
    // Not an ASSERT, because a fatal assertion returns from its function and cannot be used in a
    // constructor.
    EXPECT_TRUE(r.ok()) << name << ": " << r.error;
    rep = std::move(r.rep);
  }
};

// Splits at runs of whitespace, so doubled or trailing blanks give no empty token and a position
// counts values only. An empty text gives an empty list.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string token;
  while (in >> token) out.push_back(token);
  return out;
}

// The digest covers the exact text, blanks included, so a change in spacing shows here although
// Tokens would not notice it.
std::string Md5(const std::string& text) {
  TAVUnicodeString digest;
  PLMBasicFileUtilities::computeMD5FromString(TAVUnicodeString::FromUtf8(text), digest);
  return digest.ToUtf8();
}

// One entry: the MD5 of its whole value string and the values at a few positions.
struct Entry {
  const char* key;
  const char* md5;
  // Token positions, counted from 0, with the expected text. Values are compared as strings, so
  // another rounding or number format also counts as a change.
  std::vector<std::pair<std::size_t, const char*>> values;
};

struct SignatureGolden {
  const char* file;
  const char* hashKey;
  std::vector<Entry> entries;
};

// With VARNEX_GOLDEN_PRINT set, the tests print the tables they would accept (to update the
// golden values after a deliberate change of the math).
bool PrintGolden() {
  // Only the presence of the variable matters; setting it to 0 turns printing on as well.
  return std::getenv("VARNEX_GOLDEN_PRINT") != nullptr;
}

// The test walks this list and not the golden entries, so an entry without golden values fails
// instead of being skipped. It also sets the order of the printed table.
const char* const kEntries[] = {
    "SDD_2016_precond",           "SDD_2016",           "SVLF_2016_pca",
    "ART3D_2015_surf_pca",        "SDD_2016_mirror",    "SVLF_2016_pca_mirror",
    "ART3D_2015_surf_pca_mirror", "shconcat_signature", "shconcat_signature_mirror"};

// The two bracket parts check each other: the SVLF and ART3D digests of one equal the mirror
// digests of the other, such as 771254bd... for SVLF_2016_pca of bracket.stl and
// SVLF_2016_pca_mirror of bracket-mirror.stl. The SDD digest is the same with and without mirror
// within each part. An update that breaks these pairs deserves a closer look.
TEST(DescriptorGolden, SignatureOfTheSampleParts) {
  // clang-format off
  const std::vector<SignatureGolden> goldens = {
{"bracket.stl", "d9ca2937656c87400907a232d0b16068", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "c1dbf00ca800aaaa6441c41af709b21b", {{1, "0.00375"}, {53, "0.00588357"}, {80, "0.00380334"}, {159, "0.00737933"}, }},
{"SVLF_2016_pca", "771254bde38fec6dc8230a22a4c17400", {{1, "0.0164795"}, {42, "0.0111159"}, {64, "0.000911853"}, {127, "0.00722119"}, }},
{"ART3D_2015_surf_pca", "eedef52934d6cfd0ff559ecaf4e4c392", {{1, "0.0159937"}, {42, "0.00876473"}, {64, "0.00917208"}, {127, "0.0061217"}, }},
{"SDD_2016_mirror", "c1dbf00ca800aaaa6441c41af709b21b", {{1, "0.00375"}, {53, "0.00588357"}, {80, "0.00380334"}, {159, "0.00737933"}, }},
{"SVLF_2016_pca_mirror", "51c3cc120ef969213871dbc84ce05832", {{1, "0.0164795"}, {42, "0.0111159"}, {64, "0.00107696"}, {127, "0.00722119"}, }},
{"ART3D_2015_surf_pca_mirror", "7aae87e074598e5a0d31c2189a336294", {{1, "0.0159878"}, {42, "0.00884041"}, {64, "0.00916931"}, {127, "0.00593256"}, }},
{"shconcat_signature", "e6422ad7cba8c49612a1cd46274f84de", {{1, "0.00125"}, {138, "0.00228467"}, {208, "0.000319239"}, {415, "0.00204057"}, }},
{"shconcat_signature_mirror", "e3b519fbf77b813c62d9275471b62179", {{1, "0.00125"}, {138, "0.00228467"}, {208, "0.000319239"}, {415, "0.00197752"}, }},
}},
{"bracket-mirror.stl", "f9de54a1a4201ac9cf0456722eb41196", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "4b81c95ed39b57c9cea9b5fa7c3f0710", {{1, "0.00375"}, {53, "0.00588197"}, {80, "0.00380291"}, {159, "0.00737915"}, }},
{"SVLF_2016_pca", "51c3cc120ef969213871dbc84ce05832", {{1, "0.0164795"}, {42, "0.0111159"}, {64, "0.00107696"}, {127, "0.00722119"}, }},
{"ART3D_2015_surf_pca", "7aae87e074598e5a0d31c2189a336294", {{1, "0.0159878"}, {42, "0.00884041"}, {64, "0.00916931"}, {127, "0.00593256"}, }},
{"SDD_2016_mirror", "4b81c95ed39b57c9cea9b5fa7c3f0710", {{1, "0.00375"}, {53, "0.00588197"}, {80, "0.00380291"}, {159, "0.00737915"}, }},
{"SVLF_2016_pca_mirror", "771254bde38fec6dc8230a22a4c17400", {{1, "0.0164795"}, {42, "0.0111159"}, {64, "0.000911853"}, {127, "0.00722119"}, }},
{"ART3D_2015_surf_pca_mirror", "eedef52934d6cfd0ff559ecaf4e4c392", {{1, "0.0159937"}, {42, "0.00876473"}, {64, "0.00917208"}, {127, "0.0061217"}, }},
{"shconcat_signature", "15dbcd6f7e3a8ef29b7d69913443a6ee", {{1, "0.00125"}, {138, "0.00228506"}, {208, "0.000319239"}, {415, "0.00197752"}, }},
{"shconcat_signature_mirror", "9ea5959599123a7b3bca0796031fde0f", {{1, "0.00125"}, {138, "0.00228506"}, {208, "0.000319239"}, {415, "0.00204057"}, }},
}},
{"flange.stl", "a297e80ba6bf50d44820294e13aaa703", {{"SDD_2016_precond", "dc877bccd2713c93fe2121f4b327828c", {{1, "79.9821"}, {2, "25"}, {4, "58221.2"}, }},
{"SDD_2016", "6d0638f0cfccc136fdb9a8ff55f999e3", {{1, "0.00375"}, {53, "0.00585964"}, {80, "0.00378871"}, {159, "0.00741188"}, }},
{"SVLF_2016_pca", "d057bb679a62898490b431ed4d5d2917", {{1, "0.0164129"}, {42, "0.0190881"}, {64, "0.000416039"}, {127, "0.00337059"}, }},
{"ART3D_2015_surf_pca", "7d7b50b9eee198674605be7cb24157e8", {{1, "0.0337919"}, {42, "0.00314004"}, {64, "0.0221134"}, {127, "0.00312772"}, }},
{"SDD_2016_mirror", "6d0638f0cfccc136fdb9a8ff55f999e3", {{1, "0.00375"}, {53, "0.00585964"}, {80, "0.00378871"}, {159, "0.00741188"}, }},
{"SVLF_2016_pca_mirror", "d057bb679a62898490b431ed4d5d2917", {{1, "0.0164129"}, {42, "0.0190881"}, {64, "0.000416039"}, {127, "0.00337059"}, }},
{"ART3D_2015_surf_pca_mirror", "3f70607f83d1be8ad96d1bbb2b55b94a", {{1, "0.0337918"}, {42, "0.00314"}, {64, "0.0221134"}, {127, "0.003127"}, }},
{"shconcat_signature", "676f9f733163d573cad80bf7844fd74e", {{1, "0.00125"}, {138, "0.00228728"}, {208, "0.00339162"}, {415, "0.00104257"}, }},
{"shconcat_signature_mirror", "a22007def8aa1f1f164bdc87ad3f2f9b", {{1, "0.00125"}, {138, "0.00228728"}, {208, "0.00339162"}, {415, "0.00104233"}, }},
}},
  };
  // clang-format on
  for (const SignatureGolden& g : goldens) {
    SCOPED_TRACE(g.file);
    Part part(g.file);
    ASSERT_NE(part.rep.get(), nullptr);
    TAVListValTAVUnicodeString keys, values;
    ASSERT_EQ(
        PLMSimilarOper::computeSignature(part.rep.get(), keys, values, nullptr, nullptr, nullptr),
        S_OK);
    // Keys and values are parallel lists indexed from 1. A missing key records a failure and gives
    // an empty text, so the remaining entries are still checked.
    auto find = [&](const std::string& key) -> std::string {
      for (int i = 1; i <= keys.Size(); ++i) {
        if (keys[i].ToUtf8() == key) return values[i].ToUtf8();
      }
      ADD_FAILURE() << "no entry " << key;
      return {};
    };
    EXPECT_EQ(find("_ShapeHashKey"), g.hashKey);
    // Built in the layout of the initializer above, so printed output can be pasted there. It is
    // put together on each run and printed only on request.
    std::string table = "{\"" + std::string(g.file) + "\", \"" + find("_ShapeHashKey") + "\", {";
    for (const char* key : kEntries) {
      const std::string text = find(key);
      {
        const std::vector<std::string> t = Tokens(text);
        table += "{\"" + std::string(key) + "\", \"" + Md5(text) + "\", {";
        std::size_t last = 0;
        // Samples the second value, those at a third and at half, and the last. 160 values give
        // positions 1, 53, 80 and 159; 416 values give 1, 138, 208 and 415.
        for (std::size_t at : {std::size_t{1}, t.size() / 3, t.size() / 2, t.size() - 1}) {
          // Short entries make positions coincide: 5 values give 1, 1, 2, 4, and the second 1 is
          // skipped. For an empty text, size() - 1 wraps to the largest size_t, and the range
          // check drops it.
          if (at == last || at >= t.size()) continue;
          last = at;
          table += "{" + std::to_string(at) + ", \"" + t[at] + "\"}, ";
        }
        table += "}},\n";
      }
      const Entry* golden = nullptr;
      // The lookup goes by key, so golden entries may stand in any order. If a key occurred twice,
      // the last one would win.
      for (const Entry& e : g.entries) {
        if (std::string(e.key) == key) golden = &e;
      }
      const std::vector<std::string> tokens = Tokens(text);
      if (golden == nullptr) {
        // The message carries the digest and the number of values, enough to start a golden entry
        // for a new key.
        ADD_FAILURE() << "no golden values of " << key << ": md5 " << Md5(text) << ", "
                      << tokens.size() << " values, first " << (tokens.empty() ? "" : tokens[0]);
        continue;
      }
      // Not fatal, so after a digest mismatch the sampled values are still compared and show how
      // far the numbers moved.
      EXPECT_EQ(Md5(text), golden->md5) << key;
      for (const auto& [at, value] : golden->values) {
        // Fatal, because the next line would read past the end. It leaves the whole test, so later
        // parts are not checked and this part's table is not printed.
        ASSERT_LT(at, tokens.size()) << key;
        EXPECT_EQ(tokens[at], value) << key << " value " << at;
      }
    }
    // Printed after the comparisons, which mostly do not stop the test, so changed values still
    // yield a table. The braces close the entry list and the part.
    if (PrintGolden()) std::printf("%s}},\n", table.c_str());
  }
}

}  // namespace
