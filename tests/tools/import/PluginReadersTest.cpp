/*
 * Checks when the reader plugins for Open CASCADE and assimp get loaded, and what a read gives
 * with and without them. Each test makes its own PluginReaders on a plugin directory, passes it to
 * PartFileReader::read with a file, then looks at the result, at the load state kept in that
 * object, or at both. Reads through one object share its state, so the order of reads within a
 * test matters.
 */
#include "tools/import/PluginReaders.h"

#include <gtest/gtest.h>

#include <string>

#include "ImportTestSupport.h"
#include "tools/import/PartFileReader.h"
#include "tools/import/PartImporter.h"

namespace {

using import_test::binaryStl;
using import_test::TempDirTest;
using import_test::trianglesOf;

class PluginReadersTest : public TempDirTest {};

// The point of the plugins: files of our own formats load neither library.
TEST_F(PluginReadersTest, OwnFormatsLoadNoPlugin) {
  PluginReaders readers(VARNEX_PLUGIN_DIR);
  const std::vector<std::array<float, 9>> tri = {{0, 0, 0, 1, 0, 0, 0, 1, 0}};
  for (const std::string& file :
       {write("a.stl", binaryStl(tri)),
        write("b.wrl",
              "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { "
              "point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2 -1] } }\n")}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(PartFileReader::read(file, {}, readers).ok());
  }
  // Asked after both reads, so a load caused by either file would show here.
  EXPECT_FALSE(readers.loaded(PluginReaders::kOcctPlugin));
  EXPECT_FALSE(readers.loaded(PluginReaders::kAssimpPlugin));
}

// Each plugin loads on its first file and gives what the linked readers give.
TEST_F(PluginReadersTest, LoadsEachPluginOnItsFirstFileAndReadsAsTheLinkedReaders) {
  PluginReaders readers(VARNEX_PLUGIN_DIR);
  // A quad: our own reader leaves polygons to assimp.
  const std::string obj = write("c.obj", "v 0 0 0\nv 2 0 0\nv 2 3 0\nv 0 3 0\nf 1 2 3 4\n");
  const struct {
    std::string file;
    const char* plugin;
  } cases[] = {{obj, PluginReaders::kAssimpPlugin},
               {std::string(VARNEX_SAMPLES_DIR) + "/bracket.step", PluginReaders::kOcctPlugin},
               {std::string(VARNEX_SAMPLES_DIR) + "/flange.igs", PluginReaders::kOcctPlugin}};
  // The cases share one readers object: bracket.step has already loaded the Open CASCADE plugin
  // when flange.igs is read, so the last case covers a plugin in its second use.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ImportResult viaPlugin = PartFileReader::read(c.file, {}, readers);
    const ImportResult linked = PartImporter::importFile(c.file);
    // ASSERT rather than EXPECT, because the comparison below takes the rep of both results.
    ASSERT_TRUE(viaPlugin.ok()) << viaPlugin.error;
    ASSERT_TRUE(linked.ok()) << linked.error;
    EXPECT_TRUE(readers.loaded(c.plugin));
    // Compared exactly, without a tolerance: both paths must give the same corners in the same
    // order.
    EXPECT_EQ(trianglesOf(viaPlugin.rep.get()).corners, trianglesOf(linked.rep.get()).corners);
    EXPECT_EQ(viaPlugin.warnings, linked.warnings);
  }
}

// A missing plugin fails the file with the reason, and only the files that need it.
TEST_F(PluginReadersTest, AMissingPluginFailsOnlyTheFilesThatNeedIt) {
  // The test's temporary directory holds no plugins, so each load from it fails.
  PluginReaders readers(dir_.Path());
  const ImportResult step =
      PartFileReader::read(std::string(VARNEX_SAMPLES_DIR) + "/bracket.step", {}, readers);
  EXPECT_FALSE(step.ok());
  EXPECT_NE(step.error.find("cannot load the reader varnex-occt-readers.so"), std::string::npos)
      << step.error;
  // The face has four corners, so this file needs assimp; a plain triangle would not show the
  // failure.
  const ImportResult obj = PartFileReader::read(
      write("d.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"), {}, readers);
  EXPECT_NE(obj.error.find("cannot load the reader varnex-assimp-readers.so"), std::string::npos)
      << obj.error;
  const std::vector<std::array<float, 9>> tri = {{0, 0, 0, 1, 0, 0, 0, 1, 0}};
  // Read through the same object after two failed loads, which must not spoil it for formats that
  // need no plugin.
  EXPECT_TRUE(PartFileReader::read(write("e.stl", binaryStl(tri)), {}, readers).ok());
}

}  // namespace
