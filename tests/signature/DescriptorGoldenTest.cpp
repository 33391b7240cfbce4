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
{"bracket.stl", "dd9e71434d60b7a472511bd2532a261a", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "856665e07cf9d08aaab714335b01b166", {{1, "0.00375"}, {53, "0.0058652"}, {80, "0.00380242"}, {159, "0.00738498"}, }},
{"SVLF_2016_pca", "f2dd42080c9df44d6c81dc041134b794", {{1, "0.014653"}, {42, "0.00988381"}, {64, "0.00100513"}, {127, "0.00642081"}, }},
{"ART3D_2015_surf_pca", "032a1c6141aaca5fb44a9b0b3e693e79", {{1, "0.0160373"}, {42, "0.00876877"}, {64, "0.00920152"}, {127, "0.00612072"}, }},
{"SDD_2016_mirror", "856665e07cf9d08aaab714335b01b166", {{1, "0.00375"}, {53, "0.0058652"}, {80, "0.00380242"}, {159, "0.00738498"}, }},
{"SVLF_2016_pca_mirror", "f89e48bb23cd8adce7df8b8fada364f1", {{1, "0.014653"}, {42, "0.00988381"}, {64, "0.00100513"}, {127, "0.00642081"}, }},
{"ART3D_2015_surf_pca_mirror", "83b0aa0e7d42e7d397509c72a0910091", {{1, "0.0160302"}, {42, "0.00884473"}, {64, "0.00919819"}, {127, "0.00592469"}, }},
{"shconcat_signature", "4ef3efd089523b008c05241f651f3a50", {{1, "0.00125"}, {138, "0.00228318"}, {208, "0.00221454"}, {415, "0.00204024"}, }},
{"shconcat_signature_mirror", "17825a183918a2181f520557dd8cfc07", {{1, "0.00125"}, {138, "0.00228318"}, {208, "0.00221454"}, {415, "0.0019749"}, }},
}},
{"bracket-mirror.stl", "a93ffda2e3305ffe2406ae6aeb94e759", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "723851215f7feca4933d645e1818a4ca", {{1, "0.00375"}, {53, "0.00586784"}, {80, "0.00380283"}, {159, "0.00738509"}, }},
{"SVLF_2016_pca", "f89e48bb23cd8adce7df8b8fada364f1", {{1, "0.014653"}, {42, "0.00988381"}, {64, "0.00100513"}, {127, "0.00642081"}, }},
{"ART3D_2015_surf_pca", "83b0aa0e7d42e7d397509c72a0910091", {{1, "0.0160302"}, {42, "0.00884473"}, {64, "0.00919819"}, {127, "0.00592469"}, }},
{"SDD_2016_mirror", "723851215f7feca4933d645e1818a4ca", {{1, "0.00375"}, {53, "0.00586784"}, {80, "0.00380283"}, {159, "0.00738509"}, }},
{"SVLF_2016_pca_mirror", "f2dd42080c9df44d6c81dc041134b794", {{1, "0.014653"}, {42, "0.00988381"}, {64, "0.00100513"}, {127, "0.00642081"}, }},
{"ART3D_2015_surf_pca_mirror", "032a1c6141aaca5fb44a9b0b3e693e79", {{1, "0.0160373"}, {42, "0.00876877"}, {64, "0.00920152"}, {127, "0.00612072"}, }},
{"shconcat_signature", "25b690b722279706c741728f1729b9c2", {{1, "0.00125"}, {138, "0.00228313"}, {208, "0.00221454"}, {415, "0.0019749"}, }},
{"shconcat_signature_mirror", "2f9304189259cbf2bd09b2868549a64d", {{1, "0.00125"}, {138, "0.00228313"}, {208, "0.00221454"}, {415, "0.00204024"}, }},
}},
{"flange.stl", "d8df2e89b5255500a17602e102703a95", {{"SDD_2016_precond", "dc877bccd2713c93fe2121f4b327828c", {{1, "79.9821"}, {2, "25"}, {4, "58221.2"}, }},
{"SDD_2016", "5fb13ab9bafccf5cc3fd25928407a73d", {{1, "0.00375"}, {53, "0.00586118"}, {80, "0.00379054"}, {159, "0.00741401"}, }},
{"SVLF_2016_pca", "c2be302748acbbe81b9f4afad224cb6b", {{1, "0.0149363"}, {42, "0.0173709"}, {64, "0.00510164"}, {127, "0.00306737"}, }},
{"ART3D_2015_surf_pca", "b3ad00024d8c9dd740e9c8a13cebca04", {{1, "0.0338299"}, {42, "0.00313562"}, {64, "0.0221054"}, {127, "0.00313668"}, }},
{"SDD_2016_mirror", "5fb13ab9bafccf5cc3fd25928407a73d", {{1, "0.00375"}, {53, "0.00586118"}, {80, "0.00379054"}, {159, "0.00741401"}, }},
{"SVLF_2016_pca_mirror", "8877ba918b66f20b92102e3318d59da3", {{1, "0.0149363"}, {42, "0.0173709"}, {64, "0.00510164"}, {127, "0.00306737"}, }},
{"ART3D_2015_surf_pca_mirror", "d7207a1b3cfdf2926f957abbfebe7f00", {{1, "0.0338348"}, {42, "0.00313234"}, {64, "0.0221084"}, {127, "0.00315731"}, }},
{"shconcat_signature", "c9514321a090bbaf3c83bec2e2779362", {{1, "0.00125"}, {138, "0.00228542"}, {208, "0.00497878"}, {415, "0.00104556"}, }},
{"shconcat_signature_mirror", "a907bd37d236632f7b11c4185212a5e3", {{1, "0.00125"}, {138, "0.00228542"}, {208, "0.00497878"}, {415, "0.00105244"}, }},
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
