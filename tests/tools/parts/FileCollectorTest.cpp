#include "tools/parts/FileCollector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/TempDir.h"
#include "tools/parts/FileHasher.h"

namespace varnex::cli {
namespace {

using varnex::testing::TempDir;

bool isPart(const std::string& p) {
  std::string ext = std::filesystem::path(p).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".stl" || ext == ".step";
}

TEST(FileCollector, WalksDirectoriesForPartFilesAndTakesNamedFilesAsGiven) {
  TempDir dir;
  dir.Write("tree/b.stl", "x");
  dir.Write("tree/A.STL", "x");
  dir.Write("tree/sub/deep/c.step", "x");
  dir.Write("tree/notes.txt", "x");
  dir.Write("other.txt", "x");
  std::filesystem::create_directory_symlink(dir.File("tree"), dir.File("tree/sub/loop"));
  CollectedFiles got = FileCollector::collect(
      {dir.File("tree"), dir.File("other.txt"), dir.File("tree/b.stl"), dir.File("missing")},
      isPart);
  std::vector<std::string> expected = {dir.File("other.txt"), dir.File("tree/A.STL"),
                                       dir.File("tree/b.stl"), dir.File("tree/sub/deep/c.step")};
  EXPECT_EQ(got.files, expected);  // sorted, each once, the link not followed
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0], dir.File("missing") + ": no such file or directory");
}

TEST(FileHasher, GivesTheSha256OfTheBytes) {
  TempDir dir;
  struct Case {
    std::string bytes;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // More than one read buffer, so that the chunks are joined right.
      {std::string(3 << 20, 'a'),
       "6f850bc94ae6f7de14297c01616c36d712d22864497b28a63b81d776b035e656"},
  };
  for (const Case& c : cases) {
    std::string path = dir.Write("f", c.bytes);
    std::string hex;
    std::string error;
    ASSERT_TRUE(FileHasher::sha256(path, hex, error)) << error;
    EXPECT_EQ(hex, c.hex) << c.bytes.size() << " bytes";
    EXPECT_EQ(hex.size(), 64u);
  }
  std::string hex;
  std::string error;
  EXPECT_FALSE(FileHasher::sha256(dir.File("missing"), hex, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// A FIFO without a writer would block an open or a read forever, /dev/zero never ends, and a
// directory has no bytes: named, each gives an error and is never read.
TEST(FileCollectorAndHasher, RefuseWhatIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("pipe.stl").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("empty"));
  const std::vector<std::string> named = {dir.File("pipe.stl"), "/dev/zero"};
  CollectedFiles got = FileCollector::collect({named[0], named[1], dir.Path()}, isPart);
  EXPECT_TRUE(got.files.empty());  // the walk passes over the FIFO too
  EXPECT_EQ(got.errors, (std::vector<std::string>{named[0] + ": not a regular file",
                                                  named[1] + ": not a regular file"}));
  for (const std::string& path : {named[0], named[1], dir.File("empty")}) {
    std::string hex;
    std::string error;
    EXPECT_FALSE(FileHasher::sha256(path, hex, error)) << path;
    EXPECT_EQ(error, "not a regular file") << path;
  }
}

}  // namespace
}  // namespace varnex::cli
