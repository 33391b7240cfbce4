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

struct Part {
  TAVRepPtr<TAV3DRep> rep;
  explicit Part(const std::string& name) {
    ImportResult r = PartImporter::importFile(std::string(VARNEX_SAMPLES_DIR) + "/" + name);
    EXPECT_TRUE(r.ok()) << name << ": " << r.error;
    rep = std::move(r.rep);
  }
};

std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string token;
  while (in >> token) out.push_back(token);
  return out;
}

std::string Md5(const std::string& text) {
  TAVUnicodeString digest;
  PLMBasicFileUtilities::computeMD5FromString(TAVUnicodeString::FromUtf8(text), digest);
  return digest.ToUtf8();
}

// One entry: the MD5 of its whole value string and the values at a few positions.
struct Entry {
  const char* key;
  const char* md5;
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
  return std::getenv("VARNEX_GOLDEN_PRINT") != nullptr;
}

const char* const kEntries[] = {
    "SDD_2016_precond",           "SDD_2016",           "SVLF_2016_pca",
    "ART3D_2015_surf_pca",        "SDD_2016_mirror",    "SVLF_2016_pca_mirror",
    "ART3D_2015_surf_pca_mirror", "shconcat_signature", "shconcat_signature_mirror"};

TEST(DescriptorGolden, SignatureOfTheSampleParts) {
  // clang-format off
  const std::vector<SignatureGolden> goldens = {
{"bracket.stl", "ed5684b4557e829ccdf51c0dc2b191f3", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "f69cac72b9e152728affb708c2435d41", {{1, "0.00375"}, {53, "0.00585358"}, {80, "0.00380336"}, {159, "0.00738445"}, }},
{"SVLF_2016_pca", "771254bde38fec6dc8230a22a4c17400", {{1, "0.0164795"}, {42, "0.0111159"}, {64, "0.000911853"}, {127, "0.00722119"}, }},
{"ART3D_2015_surf_pca", "65983a32cb3de1d2063f0178be373195", {{1, "0.0160385"}, {42, "0.00876756"}, {64, "0.0092034"}, {127, "0.00611553"}, }},
{"SDD_2016_mirror", "f69cac72b9e152728affb708c2435d41", {{1, "0.00375"}, {53, "0.00585358"}, {80, "0.00380336"}, {159, "0.00738445"}, }},
{"SVLF_2016_pca_mirror", "51c3cc120ef969213871dbc84ce05832", {{1, "0.0164795"}, {42, "0.0111159"}, {64, "0.00107696"}, {127, "0.00722119"}, }},
{"ART3D_2015_surf_pca_mirror", "529bfebde84e3c64f2bfbd8c7e800d7d", {{1, "0.0160333"}, {42, "0.00884538"}, {64, "0.00920093"}, {127, "0.00592236"}, }},
{"shconcat_signature", "383732a4916fd4267f6c76489fe5bb49", {{1, "0.00125"}, {138, "0.00227733"}, {208, "0.000319239"}, {415, "0.00203851"}, }},
{"shconcat_signature_mirror", "d6abfe18c80d98df6df4f7a093ecfc45", {{1, "0.00125"}, {138, "0.00227733"}, {208, "0.000319239"}, {415, "0.00197412"}, }},
}},
{"bracket-mirror.stl", "33ae7253963b5a136385f7a6f8d7ca2f", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "cebc63539dd50d14b4a7121f8af77753", {{1, "0.00375"}, {53, "0.00585397"}, {80, "0.00380301"}, {159, "0.00738457"}, }},
{"SVLF_2016_pca", "51c3cc120ef969213871dbc84ce05832", {{1, "0.0164795"}, {42, "0.0111159"}, {64, "0.00107696"}, {127, "0.00722119"}, }},
{"ART3D_2015_surf_pca", "529bfebde84e3c64f2bfbd8c7e800d7d", {{1, "0.0160333"}, {42, "0.00884538"}, {64, "0.00920093"}, {127, "0.00592236"}, }},
{"SDD_2016_mirror", "cebc63539dd50d14b4a7121f8af77753", {{1, "0.00375"}, {53, "0.00585397"}, {80, "0.00380301"}, {159, "0.00738457"}, }},
{"SVLF_2016_pca_mirror", "771254bde38fec6dc8230a22a4c17400", {{1, "0.0164795"}, {42, "0.0111159"}, {64, "0.000911853"}, {127, "0.00722119"}, }},
{"ART3D_2015_surf_pca_mirror", "65983a32cb3de1d2063f0178be373195", {{1, "0.0160385"}, {42, "0.00876756"}, {64, "0.0092034"}, {127, "0.00611553"}, }},
{"shconcat_signature", "826e6872e8bb10cf226140c9a1218e88", {{1, "0.00125"}, {138, "0.00227769"}, {208, "0.000319239"}, {415, "0.00197412"}, }},
{"shconcat_signature_mirror", "d72710b9a4b192602baf1df3b4ec5ca1", {{1, "0.00125"}, {138, "0.00227769"}, {208, "0.000319239"}, {415, "0.00203851"}, }},
}},
{"flange.stl", "3a941533456e14b26a7b48572c081278", {{"SDD_2016_precond", "dc877bccd2713c93fe2121f4b327828c", {{1, "79.9821"}, {2, "25"}, {4, "58221.2"}, }},
{"SDD_2016", "07148fc146923591fab3a91e3e8e4f2a", {{1, "0.00375"}, {53, "0.00585563"}, {80, "0.00378727"}, {159, "0.00741497"}, }},
{"SVLF_2016_pca", "d057bb679a62898490b431ed4d5d2917", {{1, "0.0164129"}, {42, "0.0190881"}, {64, "0.000416039"}, {127, "0.00337059"}, }},
{"ART3D_2015_surf_pca", "f5fec50732b270bda70246ab5289fffd", {{1, "0.0338739"}, {42, "0.00312559"}, {64, "0.0221261"}, {127, "0.00312505"}, }},
{"SDD_2016_mirror", "07148fc146923591fab3a91e3e8e4f2a", {{1, "0.00375"}, {53, "0.00585563"}, {80, "0.00378727"}, {159, "0.00741497"}, }},
{"SVLF_2016_pca_mirror", "d057bb679a62898490b431ed4d5d2917", {{1, "0.0164129"}, {42, "0.0190881"}, {64, "0.000416039"}, {127, "0.00337059"}, }},
{"ART3D_2015_surf_pca_mirror", "17f6a6b17d39741ea76482e079dc5dc6", {{1, "0.0338739"}, {42, "0.00312556"}, {64, "0.0221261"}, {127, "0.00312563"}, }},
{"shconcat_signature", "57d30571cae52a35df769a63d630c59d", {{1, "0.00125"}, {138, "0.00228267"}, {208, "0.00339162"}, {415, "0.00104168"}, }},
{"shconcat_signature_mirror", "442fecd76170fb0decadbae2ae01e04d", {{1, "0.00125"}, {138, "0.00228267"}, {208, "0.00339162"}, {415, "0.00104188"}, }},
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
    auto find = [&](const std::string& key) -> std::string {
      for (int i = 1; i <= keys.Size(); ++i) {
        if (keys[i].ToUtf8() == key) return values[i].ToUtf8();
      }
      ADD_FAILURE() << "no entry " << key;
      return {};
    };
    EXPECT_EQ(find("_ShapeHashKey"), g.hashKey);
    std::string table = "{\"" + std::string(g.file) + "\", \"" + find("_ShapeHashKey") + "\", {";
    for (const char* key : kEntries) {
      const std::string text = find(key);
      {
        const std::vector<std::string> t = Tokens(text);
        table += "{\"" + std::string(key) + "\", \"" + Md5(text) + "\", {";
        std::size_t last = 0;
        for (std::size_t at : {std::size_t{1}, t.size() / 3, t.size() / 2, t.size() - 1}) {
          if (at == last || at >= t.size()) continue;
          last = at;
          table += "{" + std::to_string(at) + ", \"" + t[at] + "\"}, ";
        }
        table += "}},\n";
      }
      const Entry* golden = nullptr;
      for (const Entry& e : g.entries) {
        if (std::string(e.key) == key) golden = &e;
      }
      const std::vector<std::string> tokens = Tokens(text);
      if (golden == nullptr) {
        ADD_FAILURE() << "no golden values of " << key << ": md5 " << Md5(text) << ", "
                      << tokens.size() << " values, first " << (tokens.empty() ? "" : tokens[0]);
        continue;
      }
      EXPECT_EQ(Md5(text), golden->md5) << key;
      for (const auto& [at, value] : golden->values) {
        ASSERT_LT(at, tokens.size()) << key;
        EXPECT_EQ(tokens[at], value) << key << " value " << at;
      }
    }
    if (PrintGolden()) std::printf("%s}},\n", table.c_str());
  }
}

}  // namespace
