#include "platform/services/PLMBasicFileUtilities.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/similarity/TAVSimilarSpecifications.h"

#include "support/EnvGuard.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using varnex::testing::EnvGuard;
using varnex::testing::TempDir;

std::string Utf8(const TAVUnicodeString& s) {
  return s.ToUtf8();
}

// A path as UTF-8 text, the form the services give and take on every target.
std::string U8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
fs::path FromU8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Some regular file of the data directory, or empty when it holds none.
std::string AnyDataFileName() {
  std::error_code ec;
  for (const auto& entry :
       fs::directory_iterator(FromU8(PLMBasicFileUtilities::dataDirectory()), ec)) {
    if (entry.is_regular_file()) {
      return U8(entry.path().filename());
    }
  }
  return {};
}

TEST(PLMBasicFileUtilities, SpecsFileNamedByTheEnvironment) {
  TempDir dir;
  const std::string specs = dir.Write("mine.specs", "x");
  TAVUnicodeString path("stale");
  {
    EnvGuard env("VARNEX_SIMILAR_SPECS", specs.c_str());
    EXPECT_EQ(PLMBasicFileUtilities::locateSimilarSpecs(path), S_OK);
    EXPECT_EQ(Utf8(path), specs);
  }
  {
    const std::string missing = dir.File("missing.specs");
    EnvGuard env("VARNEX_SIMILAR_SPECS", missing.c_str());
    EXPECT_EQ(PLMBasicFileUtilities::locateSimilarSpecs(path), E_FAIL);
    EXPECT_EQ(Utf8(path), missing);  // set even when missing
  }
  {
    EnvGuard env("VARNEX_SIMILAR_SPECS", dir.Path());  // a directory is not a file
    EXPECT_EQ(PLMBasicFileUtilities::locateSimilarSpecs(path), E_FAIL);
  }
}

TEST(PLMBasicFileUtilities, SpecsFileDefaultsToTheDataDirectory) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value != nullptr ? "empty" : "unset");
    EnvGuard env("VARNEX_SIMILAR_SPECS", value);
    TAVUnicodeString path;
    const HRESULT rc = PLMBasicFileUtilities::locateSimilarSpecs(path);
    const fs::path expected =
        FromU8(PLMBasicFileUtilities::dataDirectory()) / "varnex-similar.specs";
    EXPECT_EQ(Utf8(path), U8(expected));
    EXPECT_EQ(rc, fs::is_regular_file(expected) ? S_OK : E_FAIL);
  }
}

// The build tree's copy, staged where an installed library finds its data relative to itself: no
// path of the build machine is compiled into the library.
TEST(PLMBasicFileUtilities, FromTheBuildTreeTheDataDirectoryIsTheCopyBesideTheBuiltLibrary) {
  const fs::path staged = FromU8(VARNEX_TEST_STAGED_SPECS);
  EXPECT_TRUE(fs::equivalent(FromU8(PLMBasicFileUtilities::dataDirectory()), staged.parent_path()));
  EXPECT_TRUE(fs::is_regular_file(staged));
}

// A specification file under a folder whose name is not ASCII is located and loads: paths travel
// as UTF-8 and are opened as wide paths on Windows, never through a narrow code page.
TEST(PLMBasicFileUtilities, SpecsFileUnderANonAsciiFolderLoads) {
  TempDir dir;
  std::ifstream in(FromU8(VARNEX_TEST_STAGED_SPECS), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  const std::string specs = dir.Write(
      "donn\xC3\xA9"
      "es \xE2\x82\xAC/varnex-similar.specs",
      text);
  EnvGuard env("VARNEX_SIMILAR_SPECS", specs.c_str());
  TAVUnicodeString path;
  ASSERT_EQ(PLMBasicFileUtilities::locateSimilarSpecs(path), S_OK);
  EXPECT_EQ(Utf8(path), specs);
  TAVSimilarSpecifications* set = TAVSimilarSpecifications::Create();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->LoadFromFile(path), S_OK);
  int descriptors = 0;
  set->GetNbDescriptors(descriptors);
  EXPECT_GT(descriptors, 0);
  set->Release();
}

#if !defined(_WIN32)
// What a copy of the platform library at library reports as its data directory, asked in a
// process of its own; nullopt when the probe fails.
std::optional<std::string> ProbeDataDirectory(const fs::path& library) {
  const std::string command =
      std::string("'") + VARNEX_TEST_DATA_DIRECTORY_PROBE + "' '" + library.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string out;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, n);
  }
  return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// A copy of the platform library in an installed layout finds the data directory beside it.
TEST(PLMBasicFileUtilities, InstalledLibraryFindsTheDataDirectoryRelativeToItself) {
  TempDir root;
  const fs::path libDir = fs::path(root.Path()) / "lib";
  fs::create_directories(libDir);
  const fs::path library = libDir / "libvarnex_platform_copy.so";
  fs::copy_file(VARNEX_TEST_PLATFORM_LIBRARY, library);
  const fs::path data = (libDir / VARNEX_TEST_LIB_TO_DATA).lexically_normal();
  root.Write(fs::relative(data / "varnex-similar.specs", root.Path()).string(), "x");

  const auto installed = ProbeDataDirectory(library);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(fs::path(*installed), data);
  // Without the specification file there the copy still looks there, and nowhere else.
  fs::remove(data / "varnex-similar.specs");
  const auto fallback = ProbeDataDirectory(library);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fs::path(*fallback), data);
}
#else
// What a copy of the platform DLL at library reports as its data directory. Loaded beside the one
// this program uses: Windows keeps the two apart by path, each with its own load step.
std::optional<std::string> ProbeDataDirectory(const fs::path& library) {
  HMODULE module = LoadLibraryW(library.c_str());
  if (module == nullptr) return std::nullopt;
  using DataDirectoryFn = std::string (*)();
  const FARPROC found =
      GetProcAddress(module, "_ZN21PLMBasicFileUtilities13dataDirectoryB5cxx11Ev");
  std::optional<std::string> directory;
  if (found != nullptr) {
    directory = reinterpret_cast<DataDirectoryFn>(reinterpret_cast<void (*)()>(found))();
  }
  FreeLibrary(module);
  return directory;
}

// A copy of the platform DLL finds the specification file beside itself, as a Windows application
// ships them; without it, the data folder of the installed layout (bin/ -> share/varnex/similar).
TEST(PLMBasicFileUtilities, InstalledDllFindsTheDataNextToItselfThenInTheDataFolder) {
  TempDir root;
  const fs::path binDir = FromU8(root.File("bin \xC3\xA9"));
  fs::create_directories(binDir);
  const fs::path library = binDir / "varnex_platform_copy.dll";
  fs::copy_file(FromU8(VARNEX_TEST_PLATFORM_LIBRARY), library);
  std::ofstream(binDir / "varnex-similar.specs") << "x";

  const auto beside = ProbeDataDirectory(library);
  ASSERT_TRUE(beside.has_value());
  EXPECT_EQ(FromU8(*beside), binDir);
  fs::remove(binDir / "varnex-similar.specs");
  const auto folder = ProbeDataDirectory(library);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(FromU8(*folder), (binDir / VARNEX_TEST_LIB_TO_DATA).lexically_normal());
}
#endif

TEST(PLMBasicFileUtilities, ResourceNamesThatCouldLeaveTheSearchedDirectoriesAreRefused) {
  TempDir dir;
  dir.Write("top.specs", "x");
  dir.Write("sub/inner.bin", "x");
  EnvGuard env("VARNEX_SIMILAR_SPECS", dir.File("top.specs").c_str());
  const std::string refused[] = {
      "",
      ".",
      "..",
      "sub/inner.bin",
      "/etc/hostname",
      "../top.specs",
      "sub\\inner.bin",
      "..\\top.specs",
      std::string("top.specs\0x", 11),
      "sub/",
      "C:top.specs",               // drive-relative
      "C:\\Windows\\win.ini",      // drive-absolute
      "\\\\server\\share\\x.bin",  // UNC
      "\\\\?\\C:\\x.bin",          // long-path prefix
      "top.specs:stream",          // alternate data stream
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    TAVUnicodeString located("stale");
    EXPECT_EQ(
        PLMBasicFileUtilities::locateSimilarResource(TAVUnicodeString::FromUtf8(name), located),
        E_INVALIDARG);
    EXPECT_TRUE(located.IsEmpty());
  }
}

TEST(PLMBasicFileUtilities, ResourceBesideTheSpecsFileIsFoundWithItsFullPath) {
  TempDir dir;
  dir.Write("conf/top.specs", "x");
  const std::string resource = dir.Write("conf/gmm \xC3\xA9.bin", "x");
  EnvGuard env("VARNEX_SIMILAR_SPECS", dir.File("conf/top.specs").c_str());
  TAVUnicodeString located;
  EXPECT_EQ(PLMBasicFileUtilities::locateSimilarResource(
                TAVUnicodeString::FromUtf8("gmm \xC3\xA9.bin"), located),
            S_OK);
  EXPECT_EQ(Utf8(located), resource);
  EXPECT_TRUE(FromU8(Utf8(located)).is_absolute());
}

TEST(PLMBasicFileUtilities, MissingResourceFailsWithEmptyPath) {
  TempDir dir;
  dir.Write("top.specs", "x");
  dir.Write("sub/deeper.bin", "x");  // only the plain name in the directory itself counts
  EnvGuard env("VARNEX_SIMILAR_SPECS", dir.File("top.specs").c_str());
  for (const char* name : {"absent.bin", "deeper.bin", "sub"}) {
    SCOPED_TRACE(name);
    TAVUnicodeString located("stale");
    EXPECT_EQ(PLMBasicFileUtilities::locateSimilarResource(TAVUnicodeString(name), located),
              E_FAIL);
    EXPECT_TRUE(located.IsEmpty());
  }
}

TEST(PLMBasicFileUtilities, ResourceFallsBackToTheDataDirectoryAndTheSpecsDirectoryComesFirst) {
  const std::string name = AnyDataFileName();
  if (name.empty()) {
    GTEST_SKIP() << "the data directory holds no file yet";
  }
  TempDir dir;
  dir.Write("top.specs", "x");
  EnvGuard env("VARNEX_SIMILAR_SPECS", dir.File("top.specs").c_str());
  TAVUnicodeString located;
  ASSERT_EQ(PLMBasicFileUtilities::locateSimilarResource(TAVUnicodeString::FromUtf8(name), located),
            S_OK);
  EXPECT_EQ(
      FromU8(Utf8(located)),
      (fs::absolute(FromU8(PLMBasicFileUtilities::dataDirectory())) / name).lexically_normal());
  const std::string mine = dir.Write(name, "x");
  ASSERT_EQ(PLMBasicFileUtilities::locateSimilarResource(TAVUnicodeString::FromUtf8(name), located),
            S_OK);
  EXPECT_EQ(Utf8(located), mine);
}

TEST(PLMBasicFileUtilities, MD5OfTheReferenceVectors) {
  const struct {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TAVUnicodeString output("previous content");
    EXPECT_EQ(PLMBasicFileUtilities::computeMD5FromString(TAVUnicodeString(c.input), output), S_OK);
    EXPECT_TRUE(output == c.digest);
  }
}

TEST(PLMBasicFileUtilities, MD5IsTakenOverTheUtf8Bytes) {
  TAVUnicodeString output;
  // Latin-1 0xD8 is U+00D8, whose UTF-8 bytes are C3 98.
  ASSERT_EQ(PLMBasicFileUtilities::computeMD5FromString(TAVUnicodeString("\xD8"), output), S_OK);
  EXPECT_TRUE(output == "dd3d5eb0013c3bde1e0dc0f80a071555");
  ASSERT_EQ(PLMBasicFileUtilities::computeMD5FromString(TAVUnicodeString::FromUtf8("\xE2\x82\xAC"),
                                                        output),
            S_OK);
  EXPECT_TRUE(output == "bca53fde466a76b7bee3e18997e94a7a");
}

}  // namespace
