#include "tools/parts/SolidSignature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnex::cli {
namespace {

SolidPlacement at(double x) {
  SolidPlacement p = SolidSignature::identity();
  p[9] = x;
  return p;
}

// A solid named name, placed at x, whose signature is the one value text.
SolidSignature solid(const std::string& name, double x, const std::string& text,
                     const std::string& error = "") {
  SolidSignature s;
  s.name = name;
  s.placements = {at(x)};
  s.signature.entries = {{"_TriangleCount", "12"}, {"shconcat_signature", text}};
  s.signature.error = error;
  return s;
}

// "NAME@x,x|NAME@x" of the merged solids.
std::string shape(const std::vector<SolidSignature>& solids) {
  std::string out;
  for (const SolidSignature& s : solids) {
    if (!out.empty()) out += "|";
    out += s.name + "@";
    for (std::size_t i = 0; i < s.placements.size(); ++i) {
      out += (i ? "," : "") + std::to_string(static_cast<int>(s.placements[i][9]));
    }
  }
  return out;
}

TEST(SolidSignature, SolidsDescribedTheSameAreOneInOrderOfFirstAppearance) {
  const struct {
    const char* name;
    std::vector<SolidSignature> solids;
    const char* merged;
  } cases[] = {
      {"none", {}, ""},
      {"all different", {solid("a", 1, "1 0"), solid("b", 2, "0 1")}, "a@1|b@2"},
      {"the same geometry under two names",
       {solid("a", 1, "1 0"), solid("b", 2, "0 1"), solid("c", 3, "1 0")},
       "a@1,3|b@2"},
      // One entry apart is another solid: a near signature is not the same one.
      {"values one digit apart", {solid("a", 1, "1 0"), solid("b", 2, "1 0.0001")}, "a@1|b@2"},
      // A solid whose description failed has no signature to be compared by.
      {"failed ones stay apart",
       {solid("a", 1, "1 0", "no triangles"), solid("b", 2, "1 0", "no triangles"),
        solid("c", 3, "1 0")},
       "a@1|b@2|c@3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shape(SolidSignature::merge(c.solids)), c.merged) << c.name;
  }
}

TEST(SolidSignature, AMergedSolidKeepsEveryPlacementOfEachInstance) {
  SolidSignature twice = solid("a", 1, "1 0");
  twice.placements.push_back(at(5));
  const std::vector<SolidSignature> merged =
      SolidSignature::merge({twice, solid("b", 2, "1 0"), solid("c", 3, "1 0")});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].placements, (std::vector<SolidPlacement>{at(1), at(5), at(2), at(3)}));
}

}  // namespace
}  // namespace varnex::cli
