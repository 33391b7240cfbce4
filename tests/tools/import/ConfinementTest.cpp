// What the importer reads besides the part file: only regular files inside the part's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ImportTestSupport.h"
#include "tools/import/PartImporter.h"

namespace {

namespace fs = std::filesystem;
using import_test::putFloat;
using import_test::trianglesOf;

// A glTF part of one triangle whose positions are in the buffer at uri.
std::string gltf(const std::string& uri) {
  // The 36 bytes are 3 vertices of 3 floats of 4 bytes. The declared maximum of 7 covers the
  // larger of the two test triangles, so the box has to be taken from the positions read, not from
  // this header.
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":4}]}],
"buffers":[{"uri":")" +
         uri + R"(","byteLength":36}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",
"min":[0,0,0],"max":[7,7,7]}]})";
}

// The corners are the origin, (scale, 0, 0) and (0, scale, 0), written as the 36 bytes that gltf()
// declares.
std::string triangleBytes(float scale) {
  std::string out;
  for (float v : {0.0f, 0.0f, 0.0f, scale, 0.0f, 0.0f, 0.0f, scale, 0.0f}) putFloat(out, v);
  return out;
}

// Puts two well-formed buffers on either side of the folder's border. They differ only in triangle
// size, so the size of an imported part tells which one was read.
class Confinement : public import_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The folder sub must exist for sub/../tri.bin to resolve; it also serves as the directory
    // given in place of a part.
    fs::create_directories(dir_.File("part/sub"));
    // A valid buffer outside the part's folder: read, it would give a triangle of size 7.
    write("secret.bin", triangleBytes(7.0f));
    write("part/tri.bin", triangleBytes(1.0f));
  }
  std::string part(const std::string& name) const { return dir_.File("part/" + name); }
};

TEST_F(Confinement, BuffersInsideThePartsFolderAreRead) {
  // A link whose target stays inside the folder: links as such are not refused.
  fs::create_symlink(part("tri.bin"), part("inner-link.bin"));
  for (const std::string uri : {"tri.bin", "sub/../tri.bin", "inner-link.bin"}) {
    write("part/p.gltf", gltf(uri));
    ImportResult r = PartImporter::importFile(part("p.gltf"));
    ASSERT_TRUE(r.ok()) << uri << ": " << r.error;
    // Element 3 of the box is the largest x: 1 from tri.bin, but 7 if secret.bin had been read.
    EXPECT_EQ(trianglesOf(r.rep.get()).box()[3], 1.0) << uri;
    EXPECT_TRUE(r.warnings.empty()) << uri;
  }
}

struct Escape {
  const char* name;
  std::string uri;  // <dir> is the test's folder, which holds the part's folder
  // A part of the expected message, searched for rather than compared whole.
  const char* error;
};

class ConfinementEscape : public Confinement, public ::testing::WithParamInterface<Escape> {};

// Every case gets the link, the FIFO and the directory, whichever one its uri names. The targets
// made here exist, so a refusal comes from the place or kind of the file and not from its absence.
TEST_P(ConfinementEscape, RefusesFilesOutsideThePartsFolder) {
  const Escape& e = GetParam();
  std::string uri = e.uri;
  if (uri.rfind("<dir>", 0) == 0) uri = dir_.Path() + uri.substr(5);
  fs::create_symlink(dir_.File("secret.bin"), part("outer-link.bin"));
  ASSERT_EQ(mkfifo(part("pipe.bin").c_str(), 0600), 0);
  fs::create_directory(part("folder.bin"));
  write("part/p.gltf", gltf(uri));
  ImportResult r = PartImporter::importFile(part("p.gltf"));
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find(e.error), std::string::npos) << r.error;
}

// In DeepParent the first .. only cancels sub and the others climb out. The link's name lies
// inside the folder, so only following it shows that its target does not. The FIFO and the
// directory are inside too and are refused for their kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfinementEscape,
    ::testing::Values(
        Escape{"ParentFolder", "../secret.bin", "refused to read ../secret.bin: outside"},
        Escape{"DeepParent", "sub/../../../../../../../etc/passwd", "outside the part's folder"},
        Escape{"LinkLeavingTheFolder", "outer-link.bin",
               "outside the part's folder (through a link)"},
        Escape{"Fifo", "pipe.bin", "refused to read pipe.bin: not a regular file (a FIFO)"},
        Escape{"Directory", "folder.bin", "not a regular file (a directory)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused material library costs only a warning and the four triangles still arrive, whereas a
// refused glTF buffer fails the whole import. The library exists and is well formed, so its place
// is the reason for the warning.
TEST_F(Confinement, ObjMaterialLibraryOutsideTheFolderIsNotReadAndSaysSo) {
  write("outside.mtl", "newmtl m\nKd 1 0 0\n");
  write("part/p.obj",
        "mtllib ../outside.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
        "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
  ImportResult r = PartImporter::importFile(part("p.obj"));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(trianglesOf(r.rep.get()).corners.size(), 4u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "refused to read ../outside.mtl: outside the part's folder");
}

struct NotAFile {
  const char* name;
  // The placeholders stand for paths in the test's own directory, which does not exist yet when
  // the cases are listed.
  const char* path;  // <fifo>, <dir> or a path of the system
  const char* error;
};

class PartNotAFile : public Confinement, public ::testing::WithParamInterface<NotAFile> {};

// The part itself is the odd file here, not something it refers to, and the message must match in
// full.
TEST_P(PartNotAFile, IsRefusedWithoutWaitingOrReading) {
  const NotAFile& c = GetParam();
  std::string path = c.path;
  if (path == "<fifo>") {
    path = part("pipe.stl");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // no writer: an open that waits never returns
  } else if (path == "<dir>") {
    path = part("sub");
  }
  const ImportResult r = PartImporter::importFile(path);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, c.error);
}

// /dev/zero never reports an end, so an importer that read it to the end would not return.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartNotAFile,
    ::testing::Values(NotAFile{"Fifo", "<fifo>", "not a regular file (a FIFO)"},
                      NotAFile{"Directory", "<dir>", "not a regular file (a directory)"},
                      NotAFile{"EndlessDevice", "/dev/zero", "not a regular file (a device)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
