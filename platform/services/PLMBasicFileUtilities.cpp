#include "platform/services/PLMBasicFileUtilities.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <dlfcn.h>
#include <openssl/evp.h>
#endif

#include <algorithm>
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

// Paths travel as UTF-8 text; on Windows a narrow path would be read in the ANSI code page, so the
// conversions go through char8_t explicitly.
std::string ToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path FromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

#if defined(_WIN32)
// The full path of the DLL that holds this code, or empty when Windows cannot say.
fs::path PlatformLibraryFile() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&PlatformLibraryFile), &module)) {
    return {};
  }
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return fs::path(name);
    }
    name.resize(name.size() * 2);  // truncated: try a larger buffer
  }
}

// The file named by the environment variable, read as UTF-16 so that any path survives.
fs::path NamedSpecsFile() {
  const wchar_t* named = _wgetenv(L"VARNEX_SIMILAR_SPECS");
  return named != nullptr ? fs::path(named) : fs::path();
}
#else
// The full path of the shared object that holds this code, or empty when the loader cannot say.
fs::path PlatformLibraryFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PlatformLibraryFile), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return {};
  }
  return fs::path(info.dli_fname);
}

fs::path NamedSpecsFile() {
  const char* named = std::getenv("VARNEX_SIMILAR_SPECS");
  return named != nullptr ? fs::path(named) : fs::path();
}
#endif

// A resource name is a plain file name: it comes from a specification file and must not reach
// outside the directories searched. ':' would name a drive ("C:x") or, on Windows, a stream.
bool IsPlainFileName(const std::u32string& name) {
  if (name.empty() || name == U"." || name == U"..") {
    return false;
  }
  for (char32_t c : name) {
    if (c == U'/' || c == U'\\' || c == U':' || c == U'\0') {
      return false;
    }
  }
  return true;
}

#if defined(_WIN32)
// MD5 through the system's CNG; false when the provider is not there.
bool Md5(const std::string& bytes, unsigned char (&digest)[16]) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
    return false;
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  // CNG takes a non-const buffer but only reads it; hashed in pieces that fit its ULONG length.
  std::string input = bytes;
  for (std::size_t at = 0; done && at < input.size();) {
    const std::size_t piece = std::min<std::size_t>(input.size() - at, 1u << 30);
    done = BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(input.data() + at),
                                         static_cast<ULONG>(piece), 0));
    at += piece;
  }
  done = done && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return done;
}
#else
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// MD5 through OpenSSL; false when the library has none.
bool Md5(const std::string& bytes, unsigned char (&digest)[16]) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), out, &length) != 1 || length != 16) {
    return false;
  }
  std::copy(out, out + 16, digest);
  return true;
}
#endif

}  // namespace

std::string PLMBasicFileUtilities::dataDirectory() {
  const fs::path library = PlatformLibraryFile();
  if (library.empty()) {
    return {};
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(library, ec);
  const fs::path directory = (ec ? library : absolute).parent_path();
#if defined(_WIN32)
  // A Windows application ships its DLLs and their data in one folder.
  if (IsRegularFile(directory / kSpecsFileName)) {
    return ToUtf8(directory);
  }
#endif
  return ToUtf8((directory / VARNEX_LIB_TO_DATA).lexically_normal());
}

HRESULT PLMBasicFileUtilities::locateSimilarSpecs(TAVUnicodeString& path) {
  const fs::path named = NamedSpecsFile();
  const fs::path chosen = !named.empty() ? named : FromUtf8(dataDirectory()) / kSpecsFileName;
  path = TAVUnicodeString::FromUtf8(ToUtf8(chosen));
  return IsRegularFile(chosen) ? S_OK : E_FAIL;
}

HRESULT PLMBasicFileUtilities::locateSimilarResource(const TAVUnicodeString& name,
                                                     TAVUnicodeString& located) {
  located = "";
  if (!IsPlainFileName(name.Chars())) {
    return E_INVALIDARG;
  }
  const fs::path plain = FromUtf8(name.ToUtf8());
  TAVUnicodeString specs;
  locateSimilarSpecs(specs);
  const fs::path directories[] = {FromUtf8(specs.ToUtf8()).parent_path(),
                                  FromUtf8(dataDirectory())};
  for (const fs::path& directory : directories) {
    const fs::path candidate = directory / plain;
    if (IsRegularFile(candidate)) {
      std::error_code ec;
      const fs::path full = fs::absolute(candidate, ec);
      located = TAVUnicodeString::FromUtf8(ToUtf8((ec ? candidate : full).lexically_normal()));
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT PLMBasicFileUtilities::computeMD5FromString(const TAVUnicodeString& input,
                                                    TAVUnicodeString& output) {
  unsigned char digest[16];
  if (!Md5(input.ToUtf8(), digest)) {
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
