// Golden values of the pose frame on the bundled sample parts: what PrepareSurface gives, to the
// bit. They change only on purpose (a change of the math), never in a refactoring.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/descriptors/detail/PreparedSurface.h"

namespace {

namespace detail = varnex::descriptors::detail;

// The triangles of a binary STL sample as the importers hand them over: single-precision corners
// in file order (the canonical order makes the order irrelevant). Empty when the file is not one.
std::vector<detail::Triangle> ReadBinaryStl(const std::string& name) {
  std::ifstream in(std::string(VARNEX_SAMPLES_DIR) + "/" + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<detail::Triangle> out;
  if (bytes.size() < 84) return out;
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  if (bytes.size() != 84 + std::size_t{50} * count) return out;
  for (std::uint32_t t = 0; t < count; ++t) {
    detail::Triangle tri;
    std::memcpy(tri.v.data(), bytes.data() + 84 + 50 * std::size_t{t} + 12, 36);
    out.push_back(tri);
  }
  return out;
}

// Exact text of a double (hexadecimal: every bit shows).
std::string Hex(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// With VARNEX_GOLDEN_PRINT set, the test prints the table it would accept (to update the golden
// values after a deliberate change of the math).
bool PrintGolden() {
  return std::getenv("VARNEX_GOLDEN_PRINT") != nullptr;
}

// What PrepareSurface gives: the scalars and frame exactly, and a few stored corners.
struct SurfaceGolden {
  const char* file;
  std::size_t triangles;
  int mirrorAxis;
  // area, volume, scale, maxRadius, extents, lo, hi, centroid, axes, planeNormal, planeShare,
  // signFirmness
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
  out.push_back(Hex(s.planeNormal));
  out.push_back(Hex(s.planeShare));
  for (double v : s.signFirmness) out.push_back(Hex(v));
  return out;
}

TEST(PreparedSurfaceGolden, SampleParts) {
  // clang-format off
  const std::vector<SurfaceGolden> goldens = {
{"bracket.stl", 364, 2,
 {"0x1.3709345d2aaep+13", "0x1.4085a68571977p+14", "0x1.c3747edb2e6cfp+4", "0x1.b2959a5248193p+0", "0x1.37968450bd46fp+6", "0x1.418ad10b88ad9p+5", "0x1.5ffeef7904d7ep+5", "-0x1.47cc38368d6d1p+0", "-0x1.6b470e9ea13b7p-1", "-0x1.8f85cd0c558eep-1", "0x1.7af3e54c86d22p+0", "0x1.6e0d2a7d64c7bp-1", "0x1.8ee1bec77db62p-1", "0x1.2b652777144fbp+4", "0x1.40bb647097d03p+4", "0x1.b68e301406c21p+3", "0x1.a45bf3cfab0eap-1", "-0x1.2a19d2795e8fbp-9", "-0x1.244d75a7fddd5p-1", "-0x1.1094b2882a7d9p-11", "-0x1.ffff4bc63e10ep-1", "0x1.a827780cc3f17p-9", "-0x1.244e05b826525p-1", "-0x1.35550ac4991aep-9", "-0x1.a45b8784feb06p-1", "0x0p+0", "0x0p+0", "0x1p+0", "0x1.6e48b64a3918cp-3", "-0x1p+0", },
 {{0, "-0x1.0ff0e8p-2"}, {1093, "-0x1.104d7ep-2"}, {1646, "0x1.8e6554p-3"}, {3275, "-0x1.292e66p-1"}, }},
{"bracket-mirror.stl", 364, 2,
 {"0x1.3709345d2aaep+13", "0x1.4085a68571973p+14", "0x1.c3747edb2e6dp+4", "0x1.b2959a5248191p+0", "0x1.37968450bd46ep+6", "0x1.418ad10b88ad9p+5", "0x1.5ffeef7904d7ep+5", "-0x1.47cc38368d6d1p+0", "-0x1.6b470e9ea13b4p-1", "-0x1.8ee1bec77db63p-1", "0x1.7af3e54c86d21p+0", "0x1.6e0d2a7d64c7bp-1", "0x1.8f85cd0c558ebp-1", "0x1.2b652777144fcp+4", "-0x1.40bb647097d03p+4", "0x1.b68e301406c21p+3", "0x1.a45bf3cfab0eap-1", "0x1.2a19d2795e93ap-9", "-0x1.244d75a7fddd5p-1", "-0x1.1094b2882a324p-11", "0x1.ffff4bc63e10cp-1", "0x1.a827780cc4136p-9", "0x1.244e05b826525p-1", "-0x1.35550ac499418p-9", "0x1.a45b8784feb03p-1", "0x0p+0", "0x0p+0", "0x1p+0", "0x1.6e48b64a3935bp-3", "-0x1p+0", },
 {{0, "-0x1.133e1ap-2"}, {1093, "-0x1.402b7cp-2"}, {1646, "-0x1.8e99cep-3"}, {3275, "0x1.292e66p-1"}, }},
{"flange.stl", 1508, 1,
 {"0x1.fd1ba3f822546p+13", "0x1.c6da5f206957dp+15", "0x1.e0df02df49b35p+4", "0x1.5b85666a3a48ep+0", "0x1.3ff1cb7b33944p+6", "0x1.3feda26d4437bp+6", "0x1.9000001ba406p+4", "-0x1.549ecp+0", "-0x1.54b57ep+0", "-0x1.11c3d7dfbbea2p-2", "0x1.54b112p+0", "0x1.549178p+0", "0x1.2102df55f95a9p-1", "0x1.57f4c4a9dp-23", "0x1.df5fd95d6a17ep-53", "0x1.011ed892956dap+3", "0x1.fff1546dab297p-2", "-0x1.bb6bea94afa14p-1", "-0x1.d7e0c921340aap-31", "0x1.bb6bea94afa14p-1", "0x1.fff1546dab297p-2", "-0x1.98b829a690d13p-30", "0x1.d7ee4ecp-30", "-0x1.7d93e2a7p-60", "0x1p+0", "0x1p+1", "0x1p+0", "-0x1p+0", "-0x1p+0", "0x1p+0", },
 {{0, "-0x1.3fa31ap-1"}, {4522, "-0x1.1120fep-5"}, {6794, "0x1.0bccc4p-4"}, {13571, "-0x1.11c3d8p-2"}, }},
  };
  // clang-format on
  for (const SurfaceGolden& g : goldens) {
    SCOPED_TRACE(g.file);
    std::vector<detail::Triangle> triangles = ReadBinaryStl(g.file);
    ASSERT_FALSE(triangles.empty());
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
