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
#include <thread>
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

// Comparing the bits is stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN equals
// a NaN with the same bits. The memcpy reads the representation without breaking the aliasing
// rules.
std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The tool's one JSON line for args.
nlohmann::json toolJson(const std::vector<std::string>& args, const std::string& dir) {
  // A non-zero exit is recorded but does not stop the helper. Parsing runs with exceptions off, so
  // bad output comes back as a discarded value, which callers check with is_discarded() before
  // they index into it.
  const auto r = ToolProcess::run(args, dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return nlohmann::json::parse(r.out, nullptr, false);
}

// Vertices and triangles of a box mesh, as a program holding its own arrays has them; the
// vertices of each triangle listed apart, as an STL file holds them.
struct Arrays {
  // Flat x, y, z runs, three floats to a vertex; triangles holds three vertex indices to a
  // triangle.
  std::vector<float> vertices;
  std::vector<std::int32_t> triangles;
};
Arrays arraysOf(const std::vector<PartFiles::Triangle>& mesh) {
  Arrays a;
  for (const PartFiles::Triangle& t : mesh) {
    for (const auto& v : t) {
      // The index has to be taken before the insert below: the current vertex count is the index
      // the next vertex will get. A box of 12 triangles ends with 36 vertices, 108 floats and the
      // indices 0 to 35.
      a.triangles.push_back(static_cast<std::int32_t>(a.vertices.size() / 3));
      a.vertices.insert(a.vertices.end(), v.begin(), v.end());
    }
  }
  return a;
}

// Runs the same file and unit through the library and through the tool's signature command, then
// compares entry texts, triangle count and decoded numbers. The cases cover STL, STEP and IGES
// input, and one unit other than millimetres.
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
    // Has to be an ASSERT, since the loop below indexes both lists by the same i. Entries are
    // matched by position, so their order is part of what is compared.
    ASSERT_EQ(s->entries().size(), j["entries"].size()) << c.file;
    for (std::size_t i = 0; i < s->entries().size(); ++i) {
      EXPECT_EQ(s->entries()[i].first, j["entries"][i][0].get<std::string>()) << c.file;
      EXPECT_EQ(s->entries()[i].second, j["entries"][i][1].get<std::string>()) << c.file;
    }
    EXPECT_EQ(s->triangleCount(), j["triangles"].get<std::size_t>()) << c.file;
    // Without this check an empty vectors object would let the loop below pass with nothing
    // compared.
    ASSERT_FALSE(j["vectors"].empty()) << c.file;
    for (const auto& [key, numbers] : j["vectors"].items()) {
      const std::span<const float> values = s->values(key);
      ASSERT_EQ(values.size(), numbers.size()) << c.file << " " << key;
      for (std::size_t i = 0; i < values.size(); ++i) {
        // JSON numbers are read as doubles and narrowed to float before the comparison, so the
        // tool has to print enough digits for the original float to come back exactly.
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
      // Equal pointers, not just equal values: the descriptor's span and the lookup by name must
      // view the same storage, so neither may return a fresh copy.
      EXPECT_EQ(d.values.data(), s->values(d.name).data()) << c.file << " " << d.name;
    }
  }
}

// The mesh goes in twice, once as arrays in memory and once as a binary STL file, and both routes
// have to yield the same entry texts.
TEST(PartsApi, AMeshFromArraysIsDescribedAsTheSameMeshInAFile) {
  TempDir dir;
  const std::vector<PartFiles::Triangle> mesh = PartFiles::lShape(40, 25, 6, 18);
  const std::string file = dir.Write("l.stl", PartFiles::binaryStl(mesh));
  const Arrays a = arraysOf(mesh);
  varnex::Result<varnex::Part> part = varnex::Part::fromMesh(a.vertices, a.triangles);
  ASSERT_TRUE(part.ok()) << part.error();
  EXPECT_EQ(part->triangleCount(), mesh.size());
  // A part made from arrays has no file behind it, so its source is empty.
  EXPECT_TRUE(part->source().empty());
  const varnex::Result<varnex::Signature> fromArrays = varnex::describe(*part);
  const varnex::Result<varnex::Signature> fromFile = varnex::describe(file);
  ASSERT_TRUE(fromArrays.ok()) << fromArrays.error();
  ASSERT_TRUE(fromFile.ok()) << fromFile.error();
  EXPECT_EQ(fromArrays->entries(), fromFile->entries());
  // The same distance from either, and none to itself.
  const varnex::Result<double> d = varnex::distance(*fromArrays, *fromFile);
  ASSERT_TRUE(d.ok()) << d.error();
  // Exact zero is expected, with no tolerance, because the entries on both sides were just shown
  // to be identical.
  EXPECT_EQ(*d, 0.0);
}

TEST(PartsApi, FailuresAreResultsWithTheirReason) {
  TempDir dir;
  const std::string missing = dir.File("nowhere.stl");
  // Text STL that ends inside its first loop, before any vertex.
  const std::string broken = dir.Write("broken.stl", "solid x\nfacet normal 0 0 1\n  outer loop\n");
  // A binary STL built from no triangles, so the failure expected is about the missing triangles.
  const std::string empty = dir.Write("empty.stl", PartFiles::binaryStl({}));
  varnex::ImportOptions furlongs;
  furlongs.unit = "furlong";
  varnex::ImportOptions nanDeflection;
  nanDeflection.linearDeflection = std::numeric_limits<double>::quiet_NaN();
  varnex::ImportOptions flatAngle;
  flatAngle.angularDeflection = 0;
  struct FileCase {
    std::string path;
    varnex::ImportOptions options;
    std::string reason;  // in the message
    // Failures of the file itself start with its path. Failures of the options do not, as they
    // would be the same for any file.
    bool namesTheFile;
  };
  for (const FileCase& c : std::vector<FileCase>{
           {missing, {}, "", true},
           {broken, {}, "", true},
           {empty, {}, "triangles", true},
           {sample("bracket.stl"), furlongs, "unknown unit 'furlong'", false},
           {sample("flange.step"), nanDeflection, "linear deflection is not a positive", false},
           {sample("flange.step"), flatAngle, "angular deflection is not a positive", false},
       }) {
    const varnex::Result<varnex::Signature> s = varnex::describe(c.path, c.options);
    ASSERT_FALSE(s.ok()) << c.path;
    // Compares two booleans, so a path prefix that turns up on an options error fails the test
    // just as a missing one on a file error does.
    EXPECT_EQ(contains(s.error(), c.path + ": "), c.namesTheFile) << s.error();
    // An empty reason is found in any string, so for the missing and the broken file this passes
    // whatever the message says; only the path prefix is checked for them.
    EXPECT_TRUE(contains(s.error(), c.reason)) << s.error();
    // Reading the value of a failed result throws instead of handing back an empty signature.
    EXPECT_THROW((void)s.value(), std::bad_optional_access);
  }

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Arrays box = arraysOf(PartFiles::box(2, 3, 4));
  Arrays halfNan = box;
  // 18 floats are 2 triangles x 3 vertices x 3 coordinates. This works because arraysOf lists the
  // vertices of each triangle apart, so no other triangle uses them.
  for (std::size_t i = 0; i < 18; ++i) halfNan.vertices[i] = nan;  // the first two triangles
  Arrays allNan = box;
  for (float& v : allNan.vertices) v = nan;
  Arrays outOfRange = box;
  // The box has 36 vertices, numbered 0 to 35, so 36 is the first index out of range. The expected
  // message below quotes both numbers.
  outOfRange.triangles.back() = static_cast<std::int32_t>(box.vertices.size() / 3);
  Arrays negative = box;
  negative.triangles.front() = -1;
  Arrays ragged = box;
  // Leaves 107 floats, which do not divide into vertices of three; the copy below likewise keeps
  // 35 indices, which do not divide into triangles.
  ragged.vertices.pop_back();
  Arrays raggedTriangles = box;
  raggedTriangles.triangles.pop_back();
  struct MeshCase {
    const char* name;
    // Points at the locals above, which have to outlive the loop. Null stands for a mesh with no
    // vertices and no triangles.
    const Arrays* arrays;
    std::string reason;  // empty: made, with a warning
  };
  // With every coordinate NaN all triangles are dropped, so that case ends in the same error as an
  // empty mesh. With only some dropped, the part is still made and carries a warning.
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
      // 36 indices make 12 triangles, less the 2 dropped: 10 remain.
      EXPECT_EQ(part->triangleCount(), box.triangles.size() / 3 - 2) << c.name;
      ASSERT_EQ(part->warnings().size(), 1u) << c.name;
      EXPECT_EQ(part->warnings()[0], "dropped 2 triangles with non-finite coordinates");
      const varnex::Result<varnex::Signature> s = varnex::describe(*part);
      ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
      // The warning given when the part was made has to travel on into the signature described
      // from it.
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
  // The third pair are different parts. Direct is expected there too, so the relation tells which
  // orientation was taken and does not claim that the shapes match.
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
    // Doubles are compared exactly here and below, which holds only while the library and the tool
    // compute alike and the JSON keeps full precision.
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
    // With shapeOnly the sizes are left out, and with mirror the smaller of the direct and the
    // mirrored shape distance is taken. If overall were 0.3 and mirror 0.1, the result would be
    // 0.1.
    EXPECT_EQ(*varnex::distance(*a, *b, nearerShape),
              std::min(j["overall"].get<double>(), j["mirror"].get<double>()))
        << c.b;
  }
}

// Reads one file as millimetres and again as inches, which makes the second part 25.4 times larger
// without changing its shape.
TEST(PartsApi, AScaledCopyIsTheSameShapeWithItsSizeRatio) {
  const varnex::Result<varnex::Signature> mm = varnex::describe(sample("flange.stl"));
  varnex::ImportOptions inch;
  inch.unit = "inch";
  const varnex::Result<varnex::Signature> inches = varnex::describe(sample("flange.stl"), inch);
  ASSERT_TRUE(mm.ok() && inches.ok());
  EXPECT_EQ(mm->vector().size(), inches->vector().size());
  EXPECT_TRUE(std::equal(mm->vector().begin(), mm->vector().end(), inches->vector().begin()));
  // The first precondition number is a length, so it grows by the plain factor. The tolerance
  // allows for both values being stored as floats.
  EXPECT_NEAR(inches->precondition()[0] / mm->precondition()[0], 25.4, 1e-4);
  const varnex::Result<varnex::Comparison> c = varnex::compare(*mm, *inches);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->overall, 0.0);
  // The extents 25.4 times, the area and volume more.
  EXPECT_GT(c->sizeRatio.value(), 25.4);
  char expected[64];
  // The verdict shows the ratio to one decimal, so the expected text is formatted from the ratio
  // itself and not from 25.4.
  std::snprintf(expected, sizeof expected, "same shape, %.1fx larger", *c->sizeRatio);
  EXPECT_EQ(c->verdict, expected);
  varnex::DistanceOptions shapeOnly;
  shapeOnly.shapeOnly = true;
  EXPECT_EQ(*varnex::distance(*mm, *inches, shapeOnly), 0.0);
  // The product in the comment here comes to about 0.43, so 0.2 is a loose lower bound showing
  // that size counts once shapeOnly is off.
  EXPECT_GT(*varnex::distance(*mm, *inches), 0.2);  // 0.11 x 5.5/4.5 x ln 25.4
}

// One importer's workers, kept from file to file and shared by threads, describe each file as
// describe(path) does on its own.
TEST(PartsApi, AnImporterSharedByThreadsDescribesAsDescribeDoes) {
  const std::vector<std::string> files = {sample("bracket.stl"), sample("flange.step"),
                                          sample("flange.igs"), sample("bracket-mirror.stl")};
  // The reference results, one list of entries for each file, made one after another before any
  // thread starts.
  std::vector<std::vector<std::pair<std::string, std::string>>> alone;
  for (const std::string& f : files) {
    const varnex::Result<varnex::Signature> s = varnex::describe(f);
    ASSERT_TRUE(s.ok()) << s.error();
    alone.push_back(s->entries());
  }
  varnex::Importer importer;
  constexpr std::size_t kThreads = 3;
  // Sized before the threads start, so the outer vector does not move while they run. Each thread
  // appends only to got[t], which is why no lock is needed.
  std::vector<std::vector<std::vector<std::pair<std::string, std::string>>>> got(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and has to live until the joins below.
    threads.emplace_back([&, t] {
      // The second round sends the same files through an importer that has already been used, so
      // state left over from an earlier file would show up as a difference.
      for (int round = 0; round < 2; ++round) {
        for (const std::string& f : files) {
          const varnex::Result<varnex::Signature> s = importer.describe(f);
          // A failure is stored as an empty list, which keeps the positions in step with files.
          // The comparison after the join then reports it, as the reference lists come from
          // successful describes.
          got[t].push_back(s.ok() ? s->entries() : decltype(alone)::value_type{});
        }
      }
    });
  }
  // All threads have to be joined before got is read, and before the vector is destroyed, since
  // destroying a joinable std::thread ends the program.
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), 2 * files.size());
    for (std::size_t i = 0; i < got[t].size(); ++i) {
      // Position i maps back to its file by the remainder: with 4 files, i = 5 is the second file
      // of the second round, flange.step.
      EXPECT_EQ(got[t][i], alone[i % files.size()]) << "thread " << t << ", " << files[i % 4];
    }
  }
  varnex::ImportOptions furlongs;
  furlongs.unit = "furlong";
  // Building an importer with bad options does not fail by itself. The reason is kept in
  // problem(), and importPart then returns it for a file that is otherwise fine.
  varnex::Importer refusing(furlongs);
  EXPECT_TRUE(importer.problem().empty()) << importer.problem();
  EXPECT_TRUE(contains(refusing.problem(), "unknown unit 'furlong'")) << refusing.problem();
  const varnex::Result<varnex::Part> refused = refusing.importPart(files[0]);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(contains(refused.error(), "unknown unit 'furlong'")) << refused.error();
}

TEST(PartsApi, AnIndexOpensReadOnlyOnlyWhenItExists) {
  TempDir dir;
  const std::string db = dir.File("parts.db");
  // With no mode given the index opens read-only, and that must neither succeed on a missing file
  // nor create one, as the exists() check below confirms.
  const varnex::Result<varnex::Index> missing = varnex::Index::open(db);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), db + ": no such index");
  EXPECT_FALSE(std::filesystem::exists(db));
  varnex::Result<varnex::Index> made = varnex::Index::open(db, varnex::IndexMode::ReadWrite);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made->size(), 0u);
  // A file that exists but holds no index, so the error has to come from its content. It is still
  // prefixed with the path.
  const std::string junk = dir.Write("junk.db", std::string(5000, 'j'));
  const varnex::Result<varnex::Index> notAnIndex = varnex::Index::open(junk);
  ASSERT_FALSE(notAnIndex.ok());
  EXPECT_TRUE(contains(notAnIndex.error(), junk + ": ")) << notAnIndex.error();
}

}  // namespace

// A small library of part files: a copy, a scaled copy, a mirror pair and a different part.
class PartsApiIndex : public ::testing::Test {
 protected:
  // Writes six files that make five distinct parts, as the two 30 x 20 x 10 boxes are the same.
  // The counts of 6 and 5 in the tests below depend on this set, so adding a file here means
  // changing them.
  void SetUp() override {
    dir_.Write("lib/box.stl", PartFiles::binaryStl(PartFiles::box(30, 20, 10)));
    dir_.Write("lib/copies/box.stl", PartFiles::binaryStl(PartFiles::box(30, 20, 10)));
    dir_.Write("lib/big-box.stl", PartFiles::binaryStl(PartFiles::box(90, 60, 30)));
    dir_.Write("lib/l.stl", PartFiles::binaryStl(PartFiles::lShape(40, 25, 6, 18)));
    // copy_file does not create directories, so the writes into lib/ have to come first.
    std::filesystem::copy_file(sample("bracket.stl"), dir_.File("lib/bracket.stl"));
    std::filesystem::copy_file(sample("bracket-mirror.stl"), dir_.File("lib/bracket-mirror.stl"));
  }
  // Kept beside lib/ and not inside it, so the tests that add lib/ do not walk over the index
  // file.
  std::string db() const { return dir_.File("parts.db"); }

  TempDir dir_;
};

// Adds the library, adds it again, then compares search and duplicates with the tool's JSON for
// the same index file. The tool runs as a separate process while this index is still open, so what
// was added must already be visible to it.
TEST_F(PartsApiIndex, AddSearchAndDuplicatesGiveWhatTheToolGives) {
  varnex::Result<varnex::Index> index = varnex::Index::open(db(), varnex::IndexMode::ReadWrite);
  ASSERT_TRUE(index.ok()) << index.error();
  std::vector<std::pair<std::size_t, std::size_t>> told;
  const varnex::Result<varnex::AddSummary> added =
      index->add({dir_.File("lib")}, 2, [&](std::size_t done, std::size_t total) {
        told.emplace_back(done, total);
        return true;
      });
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_EQ(added->added, 6u);
  EXPECT_EQ(added->failed, 0u);
  EXPECT_TRUE(added->failures.empty());
  EXPECT_FALSE(added->stopped);
  ASSERT_FALSE(told.empty());
  // The last progress call has to report completion, 6 of 6. How many calls come before it is left
  // open.
  EXPECT_EQ(told.back(), std::make_pair(std::size_t{6}, std::size_t{6}));
  EXPECT_EQ(*index->size(), 5u);  // the copy is a second path of one part
  const varnex::Result<varnex::AddSummary> again = index->add({dir_.File("lib")}, 1);
  ASSERT_TRUE(again.ok()) << again.error();
  // The second run finds the same six files and stores none again; unchanged counts files, not
  // parts, so the copy is included.
  EXPECT_EQ(again->unchanged, 6u);
  EXPECT_EQ(again->added, 0u);

  // Search: the rows of `varnex search --json`, number for number.
  const std::string query = dir_.File("lib/bracket-mirror.stl");
  const varnex::Result<varnex::Signature> q = varnex::describe(query);
  ASSERT_TRUE(q.ok()) << q.error();
  for (bool mirror : {false, true}) {
    varnex::SearchOptions options;
    // Fewer than the five stored parts, so the limit takes effect.
    options.k = 4;
    options.mirror = mirror;
    const varnex::Result<std::vector<varnex::SearchRow>> rows = index->search(*q, options);
    ASSERT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> args = {"search", "--json", "-k", "4"};
    if (mirror) args.push_back("--mirror");
    args.insert(args.end(), {db(), query});
    const nlohmann::json j = toolJson(args, dir_.Path());
    ASSERT_EQ(rows->size(), j["hits"].size()) << mirror;
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const varnex::SearchRow& row = (*rows)[i];
      const nlohmann::json& hit = j["hits"][i];
      EXPECT_EQ(row.id, hit["id"].get<std::int64_t>());
      EXPECT_EQ(row.paths, hit["paths"].get<std::vector<std::string>>());
      EXPECT_EQ(row.distance, hit["distance"].get<double>());
      EXPECT_EQ(row.shapeDistance, hit["shape"].get<double>());
      EXPECT_EQ(row.sizeRatio, hit["size_ratio"].get<double>());
      EXPECT_EQ(row.score, hit["score"].get<double>());
      EXPECT_EQ(row.relation == varnex::MirrorRelation::Mirror ? "mirror" : "direct",
                hit["match"].get<std::string>());
    }
    // The query file is itself in the library, so it has to come first.
    EXPECT_EQ(rows->front().paths, std::vector<std::string>{query});
    // The bracket is the query's mirror image only when mirrors are matched.
    ASSERT_GE(rows->size(), 2u);
    EXPECT_EQ((*rows)[1].paths, std::vector<std::string>{dir_.File("lib/bracket.stl")}) << mirror;
    EXPECT_EQ((*rows)[1].relation,
              mirror ? varnex::MirrorRelation::Mirror : varnex::MirrorRelation::Direct);
  }

  // Duplicates: the groups of `varnex duplicates --json`, member for member.
  const varnex::Result<varnex::DuplicateReport> report = index->duplicates();
  ASSERT_TRUE(report.ok()) << report.error();
  const nlohmann::json j = toolJson({"duplicates", "--json", db()}, dir_.Path());
  // Pairs each JSON section name with the matching list in the report. The pointers refer into
  // report, which has to stay alive through the loop.
  const std::vector<
      std::pair<const char*, const std::vector<std::vector<varnex::DuplicateMember>>*>>
      sections = {{"identical", &report->identical},
                  {"same_geometry", &report->sameGeometry},
                  {"near_variants", &report->nearVariants},
                  {"mirror_pairs", &report->mirrorPairs}};
  for (const auto& [key, groups] : sections) {
    const nlohmann::json& expected = j["sections"][key];
    ASSERT_EQ(groups->size(), expected.size()) << key;
    for (std::size_t g = 0; g < groups->size(); ++g) {
      const auto& members = (*groups)[g];
      ASSERT_EQ(members.size(), expected[g]["members"].size()) << key;
      for (std::size_t m = 0; m < members.size(); ++m) {
        const nlohmann::json& e = expected[g]["members"][m];
        EXPECT_EQ(members[m].id, e["id"].get<std::int64_t>()) << key;
        EXPECT_EQ(members[m].paths, e["paths"].get<std::vector<std::string>>()) << key;
        EXPECT_EQ(members[m].distance, e["distance"].get<double>()) << key;
        EXPECT_EQ(members[m].sizeRatio, e["size_ratio"].get<double>()) << key;
        EXPECT_EQ(members[m].relation, e["relation"].get<std::string>()) << key;
      }
    }
  }
  // The single identical group is the pair of equal boxes, and the single mirror pair is the two
  // brackets. The second member of that pair carries the relation to the first.
  ASSERT_EQ(report->identical.size(), 1u);
  EXPECT_EQ(report->identical[0].size(), 2u);
  ASSERT_EQ(report->mirrorPairs.size(), 1u);
  EXPECT_EQ(report->mirrorPairs[0][1].relation, "mirror");
}

// Separates failures that refuse the whole run, such as a missing path, an unknown unit or a
// read-only index, from a broken file, which is only counted and listed in a successful result.
TEST_F(PartsApiIndex, AddFailsWithoutTouchingTheIndexOrReportsTheFilesThatFail) {
  // A path that does not exist: nothing is created.
  {
    // The inner scopes close each index before the next open of the same file.
    varnex::Result<varnex::Index> index = varnex::Index::open(db(), varnex::IndexMode::ReadWrite);
    ASSERT_TRUE(index.ok()) << index.error();
    const std::string missing = dir_.File("nowhere");
    const varnex::Result<varnex::AddSummary> r = index->add({missing});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(contains(r.error(), missing + ": no such file or directory")) << r.error();
    EXPECT_EQ(*index->size(), 0u);
    varnex::ImportOptions furlongs;
    furlongs.unit = "furlong";
    const varnex::Result<varnex::AddSummary> unknownUnit =
        index->add({dir_.File("lib")}, 1, {}, furlongs);
    ASSERT_FALSE(unknownUnit.ok());
    EXPECT_TRUE(contains(unknownUnit.error(), "unknown unit 'furlong'")) << unknownUnit.error();
  }
  // A broken file fails alone, named with its reason.
  const std::string broken = dir_.Write("lib/broken.stl", "solid x\nfacet oops\n");
  {
    varnex::Result<varnex::Index> index = varnex::Index::open(db(), varnex::IndexMode::ReadWrite);
    ASSERT_TRUE(index.ok());
    const varnex::Result<varnex::AddSummary> r = index->add({dir_.File("lib")}, 2);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->failed, 1u);
    ASSERT_EQ(r->failures.size(), 1u);
    EXPECT_TRUE(contains(r->failures[0], broken + ": ")) << r->failures[0];
    // All six good files count as new, which also shows that the refused runs above stored
    // nothing.
    EXPECT_EQ(r->added, 6u);
  }
  // Read-only: searches and groups, no additions.
  varnex::Result<varnex::Index> readOnly = varnex::Index::open(db());
  ASSERT_TRUE(readOnly.ok()) << readOnly.error();
  const varnex::Result<varnex::AddSummary> refused = readOnly->add({dir_.File("lib")});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(contains(refused.error(), "read-only")) << refused.error();
  EXPECT_TRUE(readOnly->duplicates().ok());
  const varnex::Result<varnex::Signature> q = varnex::describe(dir_.File("lib/l.stl"));
  ASSERT_TRUE(q.ok());
  const varnex::Result<std::vector<varnex::SearchRow>> rows = readOnly->search(*q);
  ASSERT_TRUE(rows.ok()) << rows.error();
  // l.stl is in the index, so its own entry is found at distance zero through the read-only
  // handle.
  EXPECT_EQ(rows->front().distance, 0.0);
}

TEST_F(PartsApiIndex, AProgressCallbackThatSaysNoStopsTheRunKeepingWhatWasStored) {
  varnex::Result<varnex::Index> index = varnex::Index::open(db(), varnex::IndexMode::ReadWrite);
  ASSERT_TRUE(index.ok());
  std::size_t calls = 0;
  const varnex::Result<varnex::AddSummary> r =
      index->add({dir_.File("lib")}, 1, [&](std::size_t done, std::size_t) {
        ++calls;
        // Returns true for done = 1 and false from done = 2 on, which asks the run to stop.
        return done < 2;
      });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->stopped);
  // Only bounds are checked, so the test does not fix how many files are stored by the time the
  // stop takes effect.
  EXPECT_LT(r->added, 6u);
  EXPECT_GE(r->added, 1u);
  EXPECT_GE(calls, 2u);
  // added counts files while size() counts parts, so the two agree only while the equal boxes are
  // not both stored before the stop.
  EXPECT_EQ(*index->size(), r->added);  // what the summary counts is what was kept
  // Running again resumes.
  const varnex::Result<varnex::AddSummary> rest = index->add({dir_.File("lib")}, 1);
  ASSERT_TRUE(rest.ok());
  EXPECT_FALSE(rest->stopped);
  EXPECT_EQ(rest->added + rest->unchanged, 6u);
  // Files kept by the stopped run are recognised and skipped: had it stored 2, this run would
  // report 2 unchanged and 4 added.
  EXPECT_EQ(rest->unchanged, r->added);
}
