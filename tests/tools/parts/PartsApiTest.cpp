// The high-level API of libvarnex_parts against the tool: the same values, bit for bit, and the
// failures each named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"
#include "varnex/Varnex.h"

namespace {

using varnex::testing::TempDir;

const std::string kSamples = VARNEX_SAMPLES;

std::string sample(const std::string& name) {
  return kSamples + "/" + name;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The tool's one JSON line for args.
nlohmann::json toolJson(const std::vector<std::string>& args, const std::string& dir) {
  const auto r = ToolProcess::run(args, dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return nlohmann::json::parse(r.out, nullptr, false);
}

// Vertices and triangles of a box mesh, as a program holding its own arrays has them; the
// vertices of each triangle listed apart, as an STL file holds them.
struct Arrays {
  std::vector<float> vertices;
  std::vector<std::int32_t> triangles;
};
Arrays arraysOf(const std::vector<PartFiles::Triangle>& mesh) {
  Arrays a;
  for (const PartFiles::Triangle& t : mesh) {
    for (const auto& v : t) {
      a.triangles.push_back(static_cast<std::int32_t>(a.vertices.size() / 3));
      a.vertices.insert(a.vertices.end(), v.begin(), v.end());
    }
  }
  return a;
}

TEST(PartsApi, DescribeGivesTheToolsSignatureBitForBit) {
  TempDir dir;
  struct Case {
    std::string file;
    std::string unit;
  };
  const std::vector<Case> cases = {
      {sample("bracket.stl"), "mm"},
      {sample("flange.step"), "mm"},
      {sample("flange.igs"), "mm"},
      {sample("bracket-mirror.stl"), "inch"},  // sizes scaled, shape values as they are
  };
  for (const Case& c : cases) {
    varnex::ImportOptions options;
    options.unit = c.unit;
    const varnex::Result<varnex::Signature> s = varnex::describe(c.file, options);
    ASSERT_TRUE(s.ok()) << c.file << ": " << s.error();
    const nlohmann::json j =
        toolJson({"signature", "--json", "--unit", c.unit, c.file}, dir.Path());
    ASSERT_FALSE(j.is_discarded()) << c.file;
    ASSERT_EQ(s->entries().size(), j["entries"].size()) << c.file;
    for (std::size_t i = 0; i < s->entries().size(); ++i) {
      EXPECT_EQ(s->entries()[i].first, j["entries"][i][0].get<std::string>()) << c.file;
      EXPECT_EQ(s->entries()[i].second, j["entries"][i][1].get<std::string>()) << c.file;
    }
    EXPECT_EQ(s->triangleCount(), j["triangles"].get<std::size_t>()) << c.file;
    ASSERT_FALSE(j["vectors"].empty()) << c.file;
    for (const auto& [key, numbers] : j["vectors"].items()) {
      const std::span<const float> values = s->values(key);
      ASSERT_EQ(values.size(), numbers.size()) << c.file << " " << key;
      for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(bitsOf(values[i]), bitsOf(static_cast<float>(numbers[i].get<double>())))
            << c.file << " " << key << "[" << i << "]";
      }
    }
    // The typed views are the entries they name.
    EXPECT_EQ(s->vector().data(), s->values("shconcat_signature").data());
    EXPECT_EQ(s->mirror().size(), s->vector().size()) << c.file;
    EXPECT_GE(s->precondition().size(), 5u) << c.file;
    EXPECT_EQ(s->hashKey(), *s->find("_ShapeHashKey")) << c.file;
    const std::vector<varnex::DescriptorValues> descriptors = s->descriptors();
    ASSERT_FALSE(descriptors.empty()) << c.file;
    for (const varnex::DescriptorValues& d : descriptors) {
      EXPECT_FALSE(d.values.empty()) << c.file << " " << d.name;
      EXPECT_FALSE(d.precondition.empty()) << c.file << " " << d.name;
      EXPECT_EQ(d.values.data(), s->values(d.name).data()) << c.file << " " << d.name;
    }
  }
}

TEST(PartsApi, AMeshFromArraysIsDescribedAsTheSameMeshInAFile) {
  TempDir dir;
  const std::vector<PartFiles::Triangle> mesh = PartFiles::lShape(40, 25, 6, 18);
  const std::string file = dir.Write("l.stl", PartFiles::binaryStl(mesh));
  const Arrays a = arraysOf(mesh);
  varnex::Result<varnex::Part> part = varnex::Part::fromMesh(a.vertices, a.triangles);
  ASSERT_TRUE(part.ok()) << part.error();
  EXPECT_EQ(part->triangleCount(), mesh.size());
  EXPECT_TRUE(part->source().empty());
  const varnex::Result<varnex::Signature> fromArrays = varnex::describe(*part);
  const varnex::Result<varnex::Signature> fromFile = varnex::describe(file);
  ASSERT_TRUE(fromArrays.ok()) << fromArrays.error();
  ASSERT_TRUE(fromFile.ok()) << fromFile.error();
  EXPECT_EQ(fromArrays->entries(), fromFile->entries());
  // The same distance from either, and none to itself.
  const varnex::Result<double> d = varnex::distance(*fromArrays, *fromFile);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(*d, 0.0);
}

TEST(PartsApi, FailuresAreResultsWithTheirReason) {
  TempDir dir;
  const std::string missing = dir.File("nowhere.stl");
  const std::string broken = dir.Write("broken.stl", "solid x\nfacet normal 0 0 1\n  outer loop\n");
  const std::string empty = dir.Write("empty.stl", PartFiles::binaryStl({}));
  struct FileCase {
    std::string path;
    std::string unit;
    std::string reason;  // in the message, besides the file's name
  };
  for (const FileCase& c : std::vector<FileCase>{
           {missing, "mm", ""},
           {broken, "mm", ""},
           {empty, "mm", "triangles"},
           {sample("bracket.stl"), "furlong", "unknown unit 'furlong'"},
       }) {
    varnex::ImportOptions options;
    options.unit = c.unit;
    const varnex::Result<varnex::Signature> s = varnex::describe(c.path, options);
    ASSERT_FALSE(s.ok()) << c.path;
    if (c.reason.empty() || c.unit == "mm") {
      EXPECT_TRUE(contains(s.error(), c.path + ": ")) << s.error();
    }
    EXPECT_TRUE(contains(s.error(), c.reason)) << s.error();
    EXPECT_THROW((void)s.value(), std::bad_optional_access);
  }

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Arrays box = arraysOf(PartFiles::box(2, 3, 4));
  Arrays halfNan = box;
  for (std::size_t i = 0; i < 18; ++i) halfNan.vertices[i] = nan;  // the first two triangles
  Arrays allNan = box;
  for (float& v : allNan.vertices) v = nan;
  Arrays outOfRange = box;
  outOfRange.triangles.back() = static_cast<std::int32_t>(box.vertices.size() / 3);
  Arrays negative = box;
  negative.triangles.front() = -1;
  Arrays ragged = box;
  ragged.vertices.pop_back();
  Arrays raggedTriangles = box;
  raggedTriangles.triangles.pop_back();
  struct MeshCase {
    const char* name;
    const Arrays* arrays;
    std::string reason;  // empty: made, with a warning
  };
  for (const MeshCase& c : std::vector<MeshCase>{
           {"no triangles", nullptr, "the mesh has no triangles"},
           {"every coordinate NaN", &allNan, "the mesh has no triangles"},
           {"two triangles with NaN", &halfNan, ""},
           {"index past the vertices", &outOfRange, "names vertex 36, not one of the 36"},
           {"negative index", &negative, "names vertex -1"},
           {"vertices not N x 3", &ragged, "not N x 3"},
           {"triangles not M x 3", &raggedTriangles, "not M x 3"},
       }) {
    const Arrays none;
    const Arrays& a = c.arrays ? *c.arrays : none;
    const varnex::Result<varnex::Part> part = varnex::Part::fromMesh(a.vertices, a.triangles);
    if (c.reason.empty()) {
      ASSERT_TRUE(part.ok()) << c.name << ": " << part.error();
      EXPECT_EQ(part->triangleCount(), box.triangles.size() / 3 - 2) << c.name;
      ASSERT_EQ(part->warnings().size(), 1u) << c.name;
      EXPECT_EQ(part->warnings()[0], "dropped 2 triangles with non-finite coordinates");
      const varnex::Result<varnex::Signature> s = varnex::describe(*part);
      ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
      EXPECT_EQ(s->warnings(), part->warnings()) << c.name;
    } else {
      ASSERT_FALSE(part.ok()) << c.name;
      EXPECT_TRUE(contains(part.error(), c.reason)) << c.name << ": " << part.error();
    }
  }
}

TEST(PartsApi, CompareSaysWhatTheToolSays) {
  TempDir dir;
  struct Case {
    std::string a;
    std::string b;
    varnex::MirrorRelation relation;
  };
  const std::vector<Case> cases = {
      {sample("bracket.stl"), sample("bracket-mirror.stl"), varnex::MirrorRelation::Mirror},
      {sample("flange.stl"), sample("flange.igs"), varnex::MirrorRelation::Direct},
      {sample("bracket.stl"), sample("flange.stl"), varnex::MirrorRelation::Direct},
  };
  for (const Case& c : cases) {
    const varnex::Result<varnex::Signature> a = varnex::describe(c.a);
    const varnex::Result<varnex::Signature> b = varnex::describe(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << a.error() << b.error();
    const varnex::Result<varnex::Comparison> got = varnex::compare(*a, *b);
    ASSERT_TRUE(got.ok()) << got.error();
    const nlohmann::json j = toolJson({"compare", "--json", c.a, c.b}, dir.Path());
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(got->overall, j["overall"].get<double>()) << c.b;
    EXPECT_EQ(got->mirror.value(), j["mirror"].get<double>()) << c.b;
    EXPECT_EQ(got->chirality.value(), j["chirality"].get<double>()) << c.b;
    EXPECT_EQ(got->sizeRatio.value(), j["size_ratio"].get<double>()) << c.b;
    EXPECT_EQ(got->distance.value(), j["distance"].get<double>()) << c.b;
    EXPECT_EQ(got->score, j["score"].get<double>()) << c.b;
    EXPECT_EQ(got->verdict, j["verdict"].get<std::string>()) << c.b;
    EXPECT_EQ(got->relation, c.relation) << c.b;
    ASSERT_EQ(got->descriptors.size(), j["descriptors"].size());
    for (std::size_t i = 0; i < got->descriptors.size(); ++i) {
      EXPECT_EQ(got->descriptors[i].name, j["descriptors"][i]["name"].get<std::string>());
      EXPECT_EQ(got->descriptors[i].distance.value(),
                j["descriptors"][i]["distance"].get<double>());
    }
    // distance() is compare's search distance; with mirror, the nearer of the two shapes.
    const varnex::Result<double> d = varnex::distance(*a, *b);
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(*d, j["distance"].get<double>()) << c.b;
    varnex::DistanceOptions nearerShape;
    nearerShape.mirror = true;
    nearerShape.shapeOnly = true;
    EXPECT_EQ(*varnex::distance(*a, *b, nearerShape),
              std::min(j["overall"].get<double>(), j["mirror"].get<double>()))
        << c.b;
  }
}

TEST(PartsApi, AScaledCopyIsTheSameShapeWithItsSizeRatio) {
  const varnex::Result<varnex::Signature> mm = varnex::describe(sample("flange.stl"));
  varnex::ImportOptions inch;
  inch.unit = "inch";
  const varnex::Result<varnex::Signature> inches = varnex::describe(sample("flange.stl"), inch);
  ASSERT_TRUE(mm.ok() && inches.ok());
  EXPECT_EQ(mm->vector().size(), inches->vector().size());
  EXPECT_TRUE(std::equal(mm->vector().begin(), mm->vector().end(), inches->vector().begin()));
  EXPECT_NEAR(inches->precondition()[0] / mm->precondition()[0], 25.4, 1e-4);
  const varnex::Result<varnex::Comparison> c = varnex::compare(*mm, *inches);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->overall, 0.0);
  // The extents 25.4 times, the area and volume more.
  EXPECT_GT(c->sizeRatio.value(), 25.4);
  char expected[64];
  std::snprintf(expected, sizeof expected, "same shape, %.1fx larger", *c->sizeRatio);
  EXPECT_EQ(c->verdict, expected);
  varnex::DistanceOptions shapeOnly;
  shapeOnly.shapeOnly = true;
  EXPECT_EQ(*varnex::distance(*mm, *inches, shapeOnly), 0.0);
  EXPECT_GT(*varnex::distance(*mm, *inches), 0.5);  // 0.2 x ln 25.4
}

TEST(PartsApi, AnIndexOpensReadOnlyOnlyWhenItExists) {
  TempDir dir;
  const std::string db = dir.File("parts.db");
  const varnex::Result<varnex::Index> missing = varnex::Index::open(db);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), db + ": no such index");
  EXPECT_FALSE(std::filesystem::exists(db));
  varnex::Result<varnex::Index> made = varnex::Index::open(db, varnex::IndexMode::ReadWrite);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made->size(), 0u);
  const std::string junk = dir.Write("junk.db", std::string(5000, 'j'));
  const varnex::Result<varnex::Index> notAnIndex = varnex::Index::open(junk);
  ASSERT_FALSE(notAnIndex.ok());
  EXPECT_TRUE(contains(notAnIndex.error(), junk + ": ")) << notAnIndex.error();
}

}  // namespace
