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
{"bracket.stl", "5538d416a9a77e4dcc4d1782be2c3f76", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "1edfe3fb49859fcfd618556526eb17cb", {{1, "0"}, {53, "0.0139116"}, {80, "0.0038876"}, {159, "0"}, }},
{"SVLF_2016_pca", "1c1b2d7ce8bd6d7748836d45267b4d9a", {{1, "0.0243897"}, {42, "0.0133711"}, {64, "0.00136488"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca", "82ec1932d2f706c7e37c1895dd0a8ba8", {{1, "0.0398555"}, {42, "0.00868757"}, {64, "0.00992213"}, {127, "0.00291725"}, }},
{"SDD_2016_mirror", "1edfe3fb49859fcfd618556526eb17cb", {{1, "0"}, {53, "0.0139116"}, {80, "0.0038876"}, {159, "0"}, }},
{"SVLF_2016_pca_mirror", "340086f88c1063a5cd136f35da0c43f5", {{1, "0.0243897"}, {42, "0.0133711"}, {64, "0.00136488"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca_mirror", "ae25bba49842640283443021a5afd3ae", {{1, "0.0398474"}, {42, "0.00890671"}, {64, "0.00992013"}, {127, "0.00261509"}, }},
{"shconcat_signature", "51eac1a92ff6ce1b92f265a6af310ded", {{1, "0"}, {138, "0.00419008"}, {208, "0.00102664"}, {415, "0.000972418"}, }},
{"shconcat_signature_mirror", "48b92e2dcc1f85a81ec9a197064f579c", {{1, "0"}, {138, "0.00419008"}, {208, "0.000783677"}, {415, "0.000871696"}, }},
}},
{"bracket-mirror.stl", "575dc53a2c863145a14290617fd04d84", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "6603992bc8b24822093fb706a5433e02", {{1, "0"}, {53, "0.013916"}, {80, "0.00380843"}, {159, "0"}, }},
{"SVLF_2016_pca", "340086f88c1063a5cd136f35da0c43f5", {{1, "0.0243897"}, {42, "0.0133711"}, {64, "0.00136488"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca", "ae25bba49842640283443021a5afd3ae", {{1, "0.0398474"}, {42, "0.00890671"}, {64, "0.00992013"}, {127, "0.00261509"}, }},
{"SDD_2016_mirror", "6603992bc8b24822093fb706a5433e02", {{1, "0"}, {53, "0.013916"}, {80, "0.00380843"}, {159, "0"}, }},
{"SVLF_2016_pca_mirror", "1c1b2d7ce8bd6d7748836d45267b4d9a", {{1, "0.0243897"}, {42, "0.0133711"}, {64, "0.00136488"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca_mirror", "82ec1932d2f706c7e37c1895dd0a8ba8", {{1, "0.0398555"}, {42, "0.00868757"}, {64, "0.00992213"}, {127, "0.00291725"}, }},
{"shconcat_signature", "7b8481d37709d7c76a9caa78e379bdbb", {{1, "0"}, {138, "0.00418108"}, {208, "0.000783677"}, {415, "0.000871696"}, }},
{"shconcat_signature_mirror", "2764083ca5aa6b4e1015b1e1c370f2b8", {{1, "0"}, {138, "0.00418108"}, {208, "0.00102664"}, {415, "0.000972418"}, }},
}},
{"flange.stl", "4094e4cc5be8490cf4b518fd1bb5beaa", {{"SDD_2016_precond", "dc877bccd2713c93fe2121f4b327828c", {{1, "79.9821"}, {2, "25"}, {4, "58221.2"}, }},
{"SDD_2016", "1ed2c71fa0d3554fb0739f942a4341d5", {{1, "0"}, {53, "0.0150103"}, {80, "0.00266965"}, {159, "0"}, }},
{"SVLF_2016_pca", "bd96ef6b96d91d09e06412795aee7d17", {{1, "0.0234716"}, {42, "0.0272974"}, {64, "0.0080172"}, {127, "0.0482033"}, }},
{"ART3D_2015_surf_pca", "5cd7ae8ddd5201f4de189c7791386678", {{1, "0.0692717"}, {42, "1.43084e-07"}, {64, "0.0282028"}, {127, "1.20864e-08"}, }},
{"SDD_2016_mirror", "1ed2c71fa0d3554fb0739f942a4341d5", {{1, "0"}, {53, "0.0150103"}, {80, "0.00266965"}, {159, "0"}, }},
{"SVLF_2016_pca_mirror", "a852f75c95562672288cb77e8eb79f5c", {{1, "0.0234716"}, {42, "0.0272974"}, {64, "0.0080172"}, {127, "0.0482033"}, }},
{"ART3D_2015_surf_pca_mirror", "8a9ad660becf6daea510493a43e9738f", {{1, "0.0692717"}, {42, "1.34793e-07"}, {64, "0.0282028"}, {127, "1.53212e-07"}, }},
{"shconcat_signature", "1c350f018d0f2f21ca84fc6b4b31cb0d", {{1, "0"}, {138, "0.00389239"}, {208, "0.00015107"}, {415, "4.02881e-09"}, }},
{"shconcat_signature_mirror", "07af2ee2476fcfb19fb40a9443536b92", {{1, "0"}, {138, "0.00389239"}, {208, "0.000151071"}, {415, "5.10706e-08"}, }},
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
