// The tool chooses files by the extension list built into ImportFormats; it must be exactly what
// the importer reads, or the tool would skip readable files or hand over unreadable ones.
#include "tools/import/ImportFormats.h"

#include <gtest/gtest.h>

#include "tools/import/AssimpImporter.h"
#include "tools/import/PartImporter.h"

namespace {

TEST(ImportFormats, TheBuiltInAssimpListIsTheLinkedAssimpsList) {
  EXPECT_EQ(ImportFormats::assimpExtensions(), AssimpImporter::extensions());
  EXPECT_EQ(ImportFormats::supportedExtensions(), PartImporter::supportedExtensions());
}

TEST(ImportFormats, TellsExtensionsLikeTheImporter) {
  struct Case {
    const char* path;
    bool supported;
    const char* extension;
  };
  for (const Case& c :
       {Case{"a/part.STL", true, "stl"}, Case{"part.Step", true, "step"},
        Case{"part.wrl", true, "wrl"}, Case{"part.mesh.xml", true, "mesh.xml"},
        Case{"part.txt", false, "txt"}, Case{"part", false, ""}, Case{"dir.stl/part", false, ""}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ImportFormats::isSupportedExtension(c.path), c.supported);
    EXPECT_EQ(PartImporter::isSupportedExtension(c.path), c.supported);
    EXPECT_EQ(ImportFormats::lowerExtension(c.path), c.extension);
  }
}

}  // namespace
