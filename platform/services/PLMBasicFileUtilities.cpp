#include "platform/services/PLMBasicFileUtilities.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char* kSpecsFileName = "varnex-similar.specs";

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool IsDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The directory of the shared object that holds this code, or empty when the loader cannot say.
fs::path PlatformLibraryDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PlatformLibraryDirectory), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return {};
  }
  std::error_code ec;
  fs::path library = fs::absolute(fs::path(info.dli_fname), ec);
  if (ec) {
    return {};
  }
  return library.parent_path();
}

// A resource name is a plain file name: it comes from a specification file and must not reach
// outside the directories searched.
bool IsPlainFileName(const std::u32string& name) {
  if (name.empty() || name == U"." || name == U"..") {
    return false;
  }
  for (char32_t c : name) {
    if (c == U'/' || c == U'\\' || c == U'\0') {
      return false;
    }
  }
  return true;
}

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string PLMBasicFileUtilities::dataDirectory() {
  const fs::path libraryDirectory = PlatformLibraryDirectory();
  if (!libraryDirectory.empty()) {
    const fs::path installed = (libraryDirectory / VARNEX_LIB_TO_DATA).lexically_normal();
    if (IsRegularFile(installed / kSpecsFileName)) {
      return installed.string();
    }
  }
  if (IsDirectory(VARNEX_SOURCE_DATA_DIR)) {
    return VARNEX_SOURCE_DATA_DIR;
  }
  return VARNEX_INSTALL_DATA_DIR;
}

HRESULT PLMBasicFileUtilities::locateSimilarSpecs(TAVUnicodeString& path) {
  const char* named = std::getenv("VARNEX_SIMILAR_SPECS");
  const std::string chosen = named != nullptr && named[0] != '\0'
                                 ? std::string(named)
                                 : (fs::path(dataDirectory()) / kSpecsFileName).string();
  path = TAVUnicodeString::FromUtf8(chosen);
  return IsRegularFile(chosen) ? S_OK : E_FAIL;
}

HRESULT PLMBasicFileUtilities::locateSimilarResource(const TAVUnicodeString& name,
                                                     TAVUnicodeString& located) {
  located = "";
  if (!IsPlainFileName(name.Chars())) {
    return E_INVALIDARG;
  }
  const std::string plain = name.ToUtf8();
  TAVUnicodeString specs;
  locateSimilarSpecs(specs);
  const fs::path directories[] = {fs::path(specs.ToUtf8()).parent_path(),
                                  fs::path(dataDirectory())};
  for (const fs::path& directory : directories) {
    const fs::path candidate = directory / plain;
    if (IsRegularFile(candidate)) {
      std::error_code ec;
      const fs::path full = fs::absolute(candidate, ec);
      located = TAVUnicodeString::FromUtf8((ec ? candidate : full).lexically_normal().string());
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT PLMBasicFileUtilities::computeMD5FromString(const TAVUnicodeString& input,
                                                    TAVUnicodeString& output) {
  const std::string bytes = input.ToUtf8();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 16) {
    output = "";
    return E_FAIL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  char text[33];
  for (unsigned k = 0; k < 16; ++k) {
    text[2 * k] = kHex[digest[k] >> 4];
    text[2 * k + 1] = kHex[digest[k] & 0x0F];
  }
  text[32] = '\0';
  output = text;
  return S_OK;
}
