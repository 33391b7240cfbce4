#include <cstddef>
#include <cstdint>
#include <string>

#include "ImportResultCheck.h"
#include "tools/import/PlyReader.h"

// Any bytes as a file of size bytes: no crash, no leak, no undefined behaviour, no allocation
// from a count the size does not back, and a consistent result (or declined, with none).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const varnex::import::detail::ByteSource source = [&bytes](std::uint64_t offset, std::size_t n,
                                                             std::string& out) {
    out = offset >= bytes.size() ? std::string() : bytes.substr(offset, n);
    return true;
  };
  const varnex::import::detail::StreamedRead r = PlyReader::read(source, bytes.size());
  if (r.declined) {
    if (r.result.rep || !r.result.error.empty()) __builtin_trap();
  } else {
    checkImportResult(r.result);
  }
  return 0;
}
