// Golden values of the default descriptors on the bundled sample parts: the hash key, a few
// values of each precondition and signature entry, and the pose-frame surface they start from.
// They change only on purpose (a change of the descriptors' math), never in a refactoring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/descriptors/detail/PreparedSurface.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/scene/TAVRepPtr.h"
#include "platform/services/PLMBasicFileUtilities.h"
#include "signature/PLMSimilarOper.h"
#include "tools/import/PartImporter.h"

namespace {

namespace detail = varnex::descriptors::detail;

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

// Exact text of a double (hexadecimal: every bit shows).
std::string Hex(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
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

// What PrepareSurface gives: the scalars and frame exactly, and a few stored corners.
struct SurfaceGolden {
  const char* file;
  std::size_t triangles;
  int mirrorAxis;
  // area, volume, scale, maxRadius, extents, lo, hi, centroid, axes
  std::vector<const char*> numbers;
  std::vector<std::pair<std::size_t, const char*>> corners;  // (triangle * 9 + i, value)
};

std::vector<std::string> SurfaceNumbers(const detail::PreparedSurface& s) {
  std::vector<std::string> out = {Hex(s.area), Hex(s.volume), Hex(s.scale), Hex(s.maxRadius)};
  for (double v : s.extents) out.push_back(Hex(v));
  for (double v : s.lo) out.push_back(Hex(v));
  for (double v : s.hi) out.push_back(Hex(v));
  for (double v : s.centroid) out.push_back(Hex(v));
  for (double v : s.axes) out.push_back(Hex(v));
  return out;
}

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
{"SVLF_2016_pca", "d4f47dda85100be478bca7219a1ef8c0", {{1, "0.0243897"}, {42, "0.0133556"}, {64, "0.0013357"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca", "4e6537e43a4fb44dcc3dfbdb4ee9290a", {{1, "0.0398492"}, {42, "0.00869098"}, {64, "0.00991678"}, {127, "0.00292563"}, }},
{"SDD_2016_mirror", "fa121d49ff09141e7551ccfb11c8c2a3", {{1, "0"}, {53, "0.0141675"}, {80, "0.0036054"}, {159, "0"}, }},
{"SVLF_2016_pca_mirror", "7f38f67a83bdbdb50b81cca5f30388e4", {{1, "0.0243897"}, {42, "0.0133556"}, {64, "0.0013357"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca_mirror", "b8b327d1cca0c7eed6a387e9d33be380", {{1, "0.0398344"}, {42, "0.00890577"}, {64, "0.00991309"}, {127, "0.00261881"}, }},
{"shconcat_signature", "a5075314cd8ff23e892b27dfa4a77a73", {{1, "0"}, {138, "0.00379729"}, {208, "0.00152329"}, {415, "0.000975209"}, }},
{"shconcat_signature_mirror", "f45436235e0bb59bf59fffc965f98193", {{1, "0"}, {138, "0.00379729"}, {208, "0.000297473"}, {415, "0.000872936"}, }},
}},
{"bracket-mirror.stl", "61327c4ad8427c0f1c993ba4914bc9b7", {{"SDD_2016_precond", "8a43074eda446c5cad6bfe900d7ff870", {{1, "40.1928"}, {2, "43.9995"}, {4, "20513.4"}, }},
{"SDD_2016", "0c05ae3f15aa1d9be1063058f5db45f7", {{1, "0"}, {53, "0.0143965"}, {80, "0.00363302"}, {159, "0"}, }},
{"SVLF_2016_pca", "7f38f67a83bdbdb50b81cca5f30388e4", {{1, "0.0243897"}, {42, "0.0133556"}, {64, "0.0013357"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca", "b8b327d1cca0c7eed6a387e9d33be380", {{1, "0.0398344"}, {42, "0.00890577"}, {64, "0.00991309"}, {127, "0.00261881"}, }},
{"SDD_2016_mirror", "0c05ae3f15aa1d9be1063058f5db45f7", {{1, "0"}, {53, "0.0143965"}, {80, "0.00363302"}, {159, "0"}, }},
{"SVLF_2016_pca_mirror", "d4f47dda85100be478bca7219a1ef8c0", {{1, "0.0243897"}, {42, "0.0133556"}, {64, "0.0013357"}, {127, "0.114201"}, }},
{"ART3D_2015_surf_pca_mirror", "4e6537e43a4fb44dcc3dfbdb4ee9290a", {{1, "0.0398492"}, {42, "0.00869098"}, {64, "0.00991678"}, {127, "0.00292563"}, }},
{"shconcat_signature", "0fd829a6b273bb36555e1b75053b271f", {{1, "0"}, {138, "0.00380507"}, {208, "0.000297473"}, {415, "0.000872936"}, }},
{"shconcat_signature_mirror", "2cbead85f76f92563ad6f5051089ac3e", {{1, "0"}, {138, "0.00380507"}, {208, "0.00152329"}, {415, "0.000975209"}, }},
}},
{"flange.stl", "74b61f2d0ed4ab94e448a4c05805cbf1", {{"SDD_2016_precond", "dc877bccd2713c93fe2121f4b327828c", {{1, "79.9821"}, {2, "25"}, {4, "58221.2"}, }},
{"SDD_2016", "76e4d875af6bc7337ca6b06274a19f3a", {{1, "0"}, {53, "0.0152815"}, {80, "0.00276623"}, {159, "0"}, }},
{"SVLF_2016_pca", "5f33a0af929a3bddd3805350ecc1105f", {{1, "0.0235266"}, {42, "0.0273647"}, {64, "0.00803516"}, {127, "0.0483179"}, }},
{"ART3D_2015_surf_pca", "dce0fb74d0b3176441915629f04cb25a", {{1, "0.0692525"}, {42, "2.57252e-06"}, {64, "0.0282128"}, {127, "2.83016e-06"}, }},
{"SDD_2016_mirror", "76e4d875af6bc7337ca6b06274a19f3a", {{1, "0"}, {53, "0.0152815"}, {80, "0.00276623"}, {159, "0"}, }},
{"SVLF_2016_pca_mirror", "3a01d0d133880f8f196413b7298cb632", {{1, "0.0235266"}, {42, "0.0273595"}, {64, "0.00803719"}, {127, "0.0483179"}, }},
{"ART3D_2015_surf_pca_mirror", "024c43c1f6bba433d7a7ef28143e627e", {{1, "0.0692541"}, {42, "1.77548e-06"}, {64, "0.0282135"}, {127, "7.86913e-06"}, }},
{"shconcat_signature", "5060779a84418e78f322d0e5711c9b83", {{1, "0"}, {138, "0.00397779"}, {208, "0.000151324"}, {415, "9.43385e-07"}, }},
{"shconcat_signature_mirror", "269dac3c3f77c5d7be865a4ed6b8efad", {{1, "0"}, {138, "0.00397779"}, {208, "0.000151585"}, {415, "2.62304e-06"}, }},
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

TEST(DescriptorGolden, PreparedSurfaceOfTheSampleParts) {
  // clang-format off
  const std::vector<SurfaceGolden> goldens = {
{"bracket.stl", 364, 2,
 {"0x1.3709345d2aaep+13", "0x1.4085a68571977p+14", "0x1.c3747edb2e6cfp+4", "0x1.b2959a5248193p+0", "0x1.37968450bd46fp+6", "0x1.418ad10b88ad9p+5", "0x1.5ffeef7904d7ep+5", "-0x1.47cc38368d6d1p+0", "-0x1.6b470e9ea13b7p-1", "-0x1.8f85cd0c558eep-1", "0x1.7af3e54c86d22p+0", "0x1.6e0d2a7d64c7bp-1", "0x1.8ee1bec77db62p-1", "0x1.2b652777144fbp+4", "0x1.40bb647097d03p+4", "0x1.b68e301406c21p+3", "0x1.a45bf3cfab0eap-1", "-0x1.2a19d2795e8fbp-9", "-0x1.244d75a7fddd5p-1", "-0x1.1094b2882a7d9p-11", "-0x1.ffff4bc63e10ep-1", "0x1.a827780cc3f17p-9", "-0x1.244e05b826525p-1", "-0x1.35550ac4991aep-9", "-0x1.a45b8784feb06p-1", },
 {{0, "-0x1.0ff0e8p-2"}, {1093, "-0x1.104d7ep-2"}, {1646, "0x1.8e6554p-3"}, {3275, "-0x1.292e66p-1"}, }},
{"bracket-mirror.stl", 364, 2,
 {"0x1.3709345d2aaep+13", "0x1.4085a68571973p+14", "0x1.c3747edb2e6dp+4", "0x1.b2959a5248191p+0", "0x1.37968450bd46ep+6", "0x1.418ad10b88ad9p+5", "0x1.5ffeef7904d7ep+5", "-0x1.47cc38368d6d1p+0", "-0x1.6b470e9ea13b4p-1", "-0x1.8ee1bec77db63p-1", "0x1.7af3e54c86d21p+0", "0x1.6e0d2a7d64c7bp-1", "0x1.8f85cd0c558ebp-1", "0x1.2b652777144fcp+4", "-0x1.40bb647097d03p+4", "0x1.b68e301406c21p+3", "0x1.a45bf3cfab0eap-1", "0x1.2a19d2795e93ap-9", "-0x1.244d75a7fddd5p-1", "-0x1.1094b2882a324p-11", "0x1.ffff4bc63e10cp-1", "0x1.a827780cc4136p-9", "0x1.244e05b826525p-1", "-0x1.35550ac499418p-9", "0x1.a45b8784feb03p-1", },
 {{0, "-0x1.133e1ap-2"}, {1093, "-0x1.402b7cp-2"}, {1646, "-0x1.8e99cep-3"}, {3275, "0x1.292e66p-1"}, }},
{"flange.stl", 1508, 1,
 {"0x1.fd1ba3f822546p+13", "0x1.c6da5f206957dp+15", "0x1.e0df02df49b35p+4", "0x1.5b85666a3a48ep+0", "0x1.3ff1cb7b33944p+6", "0x1.3feda26d4437bp+6", "0x1.9000001ba406p+4", "-0x1.549ecp+0", "-0x1.54b57ep+0", "-0x1.11c3d7dfbbea2p-2", "0x1.54b112p+0", "0x1.549178p+0", "0x1.2102df55f95a9p-1", "0x1.57f4c4a9dp-23", "0x1.df5fd95d6a17ep-53", "0x1.011ed892956dap+3", "0x1.fff1546dab297p-2", "-0x1.bb6bea94afa14p-1", "-0x1.d7e0c921340aap-31", "0x1.bb6bea94afa14p-1", "0x1.fff1546dab297p-2", "-0x1.98b829a690d13p-30", "0x1.d7ee4ecp-30", "-0x1.7d93e2a7p-60", "0x1p+0", },
 {{0, "-0x1.3fa31ap-1"}, {4522, "-0x1.1120fep-5"}, {6794, "0x1.0bccc4p-4"}, {13571, "-0x1.11c3d8p-2"}, }},
  };
  // clang-format on
  for (const SurfaceGolden& g : goldens) {
    SCOPED_TRACE(g.file);
    Part part(g.file);
    ASSERT_NE(part.rep.get(), nullptr);
    std::vector<detail::Triangle> triangles;
    ASSERT_TRUE(detail::GatherTriangles(part.rep.get(), triangles));
    detail::PreparedSurface s;
    ASSERT_TRUE(detail::PrepareSurface(std::move(triangles), s));
    EXPECT_EQ(s.triangles.size(), g.triangles);
    EXPECT_EQ(s.mirrorAxis, g.mirrorAxis);
    const std::vector<std::string> numbers = SurfaceNumbers(s);
    if (PrintGolden()) {
      std::string table = "{\"" + std::string(g.file) + "\", " +
                          std::to_string(s.triangles.size()) + ", " + std::to_string(s.mirrorAxis) +
                          ",\n {";
      for (const std::string& n : numbers) table += "\"" + n + "\", ";
      table += "},\n {";
      const std::size_t n = s.triangles.size();
      for (std::size_t at : {std::size_t{0}, 9 * (n / 3) + 4, 9 * (n / 2) + 8, 9 * n - 1}) {
        table += "{" + std::to_string(at) + ", \"" + Hex(s.triangles[at / 9].v[at % 9]) + "\"}, ";
      }
      std::printf("%s}},\n", table.c_str());
    }
    if (numbers.size() != g.numbers.size()) {
      ADD_FAILURE() << "no golden surface";
      continue;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], g.numbers[i]) << i;
    for (const auto& [at, value] : g.corners) {
      ASSERT_LT(at / 9, s.triangles.size());
      EXPECT_EQ(Hex(s.triangles[at / 9].v[at % 9]), value) << at;
    }
  }
}

}  // namespace
