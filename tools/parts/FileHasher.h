#pragma once

#include <string>

namespace varnex::cli {

// Content digests of files, through OpenSSL's EVP interface.
class FileHasher {
 public:
  // Sets hex to the SHA-256 digest of the file's bytes as 64 lowercase hex digits. False, with
  // the reason in error, when the file cannot be opened or read or is not a regular file.
  static bool sha256(const std::string& path, std::string& hex, std::string& error);
};

}  // namespace varnex::cli
