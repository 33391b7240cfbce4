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
{"bracket.stl", "142d6904d8e6803e1460b6e5ef71ac38", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "fa121d49ff09141e7551ccfb11c8c2a3", {{1, "0"}, {53, "0.0141675"}, {80, "0.0036054"}, {159, "0"}, }},
{"SVLF_2016_pca", "1c1b2d7ce8bd6d7748836d45267b4d9a", {{1, "0.0243897"}, {42, "0.0133711"}, {64, "0.00136488"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca", "4e6537e43a4fb44dcc3dfbdb4ee9290a", {{1, "0.0398492"}, {42, "0.00869098"}, {64, "0.00991678"}, {127, "0.00292563"}, }},
{"SDD_2016_mirror", "fa121d49ff09141e7551ccfb11c8c2a3", {{1, "0"}, {53, "0.0141675"}, {80, "0.0036054"}, {159, "0"}, }},
{"SVLF_2016_pca_mirror", "340086f88c1063a5cd136f35da0c43f5", {{1, "0.0243897"}, {42, "0.0133711"}, {64, "0.00136488"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca_mirror", "b8b327d1cca0c7eed6a387e9d33be380", {{1, "0.0398344"}, {42, "0.00890577"}, {64, "0.00991309"}, {127, "0.00261881"}, }},
{"shconcat_signature", "fe6a5aca48e0de284553701f530143a0", {{1, "0"}, {138, "0.00379729"}, {208, "0.00102664"}, {415, "0.000975209"}, }},
{"shconcat_signature_mirror", "1c6b012a888eb362aeab3e48404d2c34", {{1, "0"}, {138, "0.00379729"}, {208, "0.000783677"}, {415, "0.000872936"}, }},
}},
{"bracket-mirror.stl", "61327c4ad8427c0f1c993ba4914bc9b7", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "0c05ae3f15aa1d9be1063058f5db45f7", {{1, "0"}, {53, "0.0143965"}, {80, "0.00363302"}, {159, "0"}, }},
{"SVLF_2016_pca", "340086f88c1063a5cd136f35da0c43f5", {{1, "0.0243897"}, {42, "0.0133711"}, {64, "0.00136488"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca", "b8b327d1cca0c7eed6a387e9d33be380", {{1, "0.0398344"}, {42, "0.00890577"}, {64, "0.00991309"}, {127, "0.00261881"}, }},
{"SDD_2016_mirror", "0c05ae3f15aa1d9be1063058f5db45f7", {{1, "0"}, {53, "0.0143965"}, {80, "0.00363302"}, {159, "0"}, }},
{"SVLF_2016_pca_mirror", "1c1b2d7ce8bd6d7748836d45267b4d9a", {{1, "0.0243897"}, {42, "0.0133711"}, {64, "0.00136488"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca_mirror", "4e6537e43a4fb44dcc3dfbdb4ee9290a", {{1, "0.0398492"}, {42, "0.00869098"}, {64, "0.00991678"}, {127, "0.00292563"}, }},
{"shconcat_signature", "5459e1fbbdca81796f4d23008b2a1771", {{1, "0"}, {138, "0.00380507"}, {208, "0.000783677"}, {415, "0.000872936"}, }},
{"shconcat_signature_mirror", "5b844215bd723721cbf8616c6e11f551", {{1, "0"}, {138, "0.00380507"}, {208, "0.00102664"}, {415, "0.000975209"}, }},
}},
{"flange.stl", "74b61f2d0ed4ab94e448a4c05805cbf1", {{"SDD_2016_precond", "dc877bccd2713c93fe2121f4b327828c", {{1, "79.9821"}, {2, "25"}, {4, "58221.2"}, }},
{"SDD_2016", "76e4d875af6bc7337ca6b06274a19f3a", {{1, "0"}, {53, "0.0152815"}, {80, "0.00276623"}, {159, "0"}, }},
{"SVLF_2016_pca", "bd96ef6b96d91d09e06412795aee7d17", {{1, "0.0234716"}, {42, "0.0272974"}, {64, "0.0080172"}, {127, "0.0482033"}, }},
{"ART3D_2015_surf_pca", "dce0fb74d0b3176441915629f04cb25a", {{1, "0.0692525"}, {42, "2.57252e-06"}, {64, "0.0282128"}, {127, "2.83016e-06"}, }},
{"SDD_2016_mirror", "76e4d875af6bc7337ca6b06274a19f3a", {{1, "0"}, {53, "0.0152815"}, {80, "0.00276623"}, {159, "0"}, }},
{"SVLF_2016_pca_mirror", "a852f75c95562672288cb77e8eb79f5c", {{1, "0.0234716"}, {42, "0.0272974"}, {64, "0.0080172"}, {127, "0.0482033"}, }},
{"ART3D_2015_surf_pca_mirror", "024c43c1f6bba433d7a7ef28143e627e", {{1, "0.0692541"}, {42, "1.77548e-06"}, {64, "0.0282135"}, {127, "7.86913e-06"}, }},
{"shconcat_signature", "d7c09e0d44c1d4a377d8fbac104154bc", {{1, "0"}, {138, "0.00397779"}, {208, "0.00015107"}, {415, "9.43385e-07"}, }},
{"shconcat_signature_mirror", "f512285bc943f8cda109aade144ec079", {{1, "0"}, {138, "0.00397779"}, {208, "0.000151071"}, {415, "2.62304e-06"}, }},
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
