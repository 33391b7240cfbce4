// The solids of STEP files with a product structure (and of a file of loose faces): one per
// definition, named from the structure, with every placement of the file, in its own frame; the
// whole part stays as it is.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "ImportTestSupport.h"
#include "StepAssemblies.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "tools/import/PartImporter.h"

namespace {

using import_test::TempDirTest;
using import_test::trianglesOf;

TAVMathTransformation moved(double x, double y, double z) {
  return TAVMathTransformation::Translation(TAVMathVector(x, y, z));
}

TAVMathTransformation turned(const TAVMathVector& axis, double x, double y, double z) {
  return moved(x, y, z) * TAVMathTransformation::Rotation(axis, std::numbers::pi / 2.0);
}

struct ExpectedSolid {
  std::string name;
  std::vector<TAVMathTransformation> placements;
  std::array<double, 6> box;  // in the solid's own frame: min x y z, max x y z
};

struct AssemblyCase {
  const char* name;
  std::function<void(const std::string&)> write;
  std::vector<ExpectedSolid> solids;
  const char* file = "part.step";
};

const std::array<double, 6> kBracketBox{0, 0, 0, 40, 20, 5};
const std::array<double, 6> kBlockBox{0, 0, 0, 30, 20, 10};
const std::array<double, 6> kPinBox{-4, -4, 0, 4, 4, 40};

std::vector<AssemblyCase> assemblyCases() {
  const TAVMathVector x(1, 0, 0);
  const TAVMathVector z(0, 0, 1);
  return {
      {"TwoPlacedSolids",
       step_assemblies::writePair,
       {{"Block", {moved(100, 0, 0)}, kBlockBox}, {"Pin", {turned(x, 0, 50, 0)}, kPinBox}}},
      {"OneSolidThreeTimes",
       step_assemblies::writeRack,
       {{"Bracket", {TAVMathTransformation(), moved(60, 0, 0), turned(z, 0, 80, 0)}, kBracketBox}}},
      {"NestedProductStructure",
       step_assemblies::writeMachine,
       {{"Bracket", {moved(10, 0, 0), moved(10, 0, 30)}, kBracketBox},
        {"Pin", {moved(0, 0, 100)}, kPinBox}}},
      // Two definitions are two solids here, whatever their geometry.
      {"TwoDefinitionsOfOneGeometry",
       step_assemblies::writeTwins,
       {{"Left", {TAVMathTransformation()}, kBracketBox},
        {"Right", {moved(0, 40, 0)}, kBracketBox}}},
      {"APartFile",
       step_assemblies::writeBracket,
       {{"Bracket", {TAVMathTransformation()}, kBracketBox}}},
      // Loose faces are a part too: without them such a file would have no solid at all.
      {"LooseFacesOfAnIgesFile",
       step_assemblies::writeLooseBracketIges,
       {{"solid 1", {TAVMathTransformation()}, kBracketBox}},
       "part.igs"},
  };
}

void PrintTo(const AssemblyCase& c, std::ostream* os) {
  *os << c.name;
}

class SolidsImportTest : public TempDirTest, public ::testing::WithParamInterface<AssemblyCase> {};

bool near(const TAVMathTransformation& a, const TAVMathTransformation& b) {
  for (int i = 0; i < 9; ++i) {
    if (std::abs(a.GetMatrix()[i] - b.GetMatrix()[i]) > 1e-9) return false;
  }
  const TAVMathVector s = a.GetTranslation();
  const TAVMathVector t = b.GetTranslation();
  return std::abs(s.GetX() - t.GetX()) < 1e-9 && std::abs(s.GetY() - t.GetY()) < 1e-9 &&
         std::abs(s.GetZ() - t.GetZ()) < 1e-9;
}

TEST_P(SolidsImportTest, GivesEachDefinitionOnceWithItsNameAndPlacements) {
  const AssemblyCase& c = GetParam();
  const std::string path = dir_.File(c.file);
  c.write(path);
  ImportOptions options;
  options.solids = true;
  const ImportResult result = PartImporter::importFile(path, options);
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.solids.size(), c.solids.size());
  for (std::size_t i = 0; i < c.solids.size(); ++i) {
    const ImportedSolid& got = result.solids[i];
    const ExpectedSolid& want = c.solids[i];
    EXPECT_EQ(got.name, want.name) << "solid " << i;
    ASSERT_EQ(got.placements.size(), want.placements.size()) << want.name;
    for (std::size_t p = 0; p < want.placements.size(); ++p) {
      EXPECT_TRUE(near(got.placements[p], want.placements[p])) << want.name << " placement " << p;
    }
    // Within the default linear deflection: a tessellated cylinder lies inside its surface.
    const std::array<double, 6> box = trianglesOf(got.rep.get()).box();
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(box[k], want.box[k], 0.05) << want.name << " " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Assemblies, SolidsImportTest, ::testing::ValuesIn(assemblyCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class SolidsOptionTest : public TempDirTest {};

// The whole part is the same mesh whether the solids are asked for or not, and the solids are
// not given unless asked for.
TEST_F(SolidsOptionTest, LeavesTheWholePartAsItIs) {
  const std::string path = dir_.File("machine.step");
  step_assemblies::writeMachine(path);
  const ImportResult plain = PartImporter::importFile(path);
  ImportOptions options;
  options.solids = true;
  const ImportResult withSolids = PartImporter::importFile(path, options);
  ASSERT_TRUE(plain.ok()) << plain.error;
  ASSERT_TRUE(withSolids.ok()) << withSolids.error;
  EXPECT_TRUE(plain.solids.empty());
  EXPECT_EQ(withSolids.solids.size(), 2u);
  ASSERT_EQ(plain.rep->GetType(), TAVRepType::Mesh);
  ASSERT_EQ(withSolids.rep->GetType(), TAVRepType::Mesh);
  const auto* a = static_cast<const TAV3DMeshRep*>(plain.rep.get());
  const auto* b = static_cast<const TAV3DMeshRep*>(withSolids.rep.get());
  EXPECT_EQ(a->GetPositions(), b->GetPositions());
  EXPECT_EQ(a->GetIndices(), b->GetIndices());
  // Three instances in the whole: twice the bracket's triangles and the pin's.
  const std::size_t bracket = trianglesOf(withSolids.solids[0].rep.get()).corners.size();
  const std::size_t pin = trianglesOf(withSolids.solids[1].rep.get()).corners.size();
  EXPECT_EQ(trianglesOf(plain.rep.get()).corners.size(), 2 * bracket + pin);
}

TEST_F(SolidsOptionTest, MeshFormatsHaveNoSolids) {
  const std::string path = write(
      "t.stl", import_test::binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1}}));
  ImportOptions options;
  options.solids = true;
  const ImportResult result = PartImporter::importFile(path, options);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_TRUE(result.solids.empty());
}

}  // namespace
