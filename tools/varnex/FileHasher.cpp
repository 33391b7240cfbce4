/*
 * Computes the SHA-256 digest of a file as lower-case hex, feeding it to OpenSSL block by block so
 * that memory use does not grow with the file.
 */
#include "tools/varnex/FileHasher.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace varnex::cli {

bool FileHasher::sha256(const std::string& path, std::string& hex, std::string& error) {
  // Closes the file on every return path; the deleter is not called for a null pointer.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    error = "cannot start a SHA-256 digest";
    return false;
  }
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) {
      error = "SHA-256 digest failed";
      return false;
    }
    // A short count means the end or a read error, and ferror below tells them apart, so a partly
    // read file gives no digest.
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    error = "SHA-256 digest failed";
    return false;
  }
  // Two digits per byte, high half first: 0xA7 gives "a7", and 32 bytes give 64 characters. On
  // failure hex keeps its old value.
  static const char* const kHex = "0123456789abcdef";
  hex.clear();
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return true;
}

}  // namespace varnex::cli
