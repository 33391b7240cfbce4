#include <cstddef>
#include <cstdint>
#include <string>

#include "ImportResultCheck.h"
#include "tools/import/StlReader.h"

// Any bytes, read as binary and as ASCII STL: no crash, no leak, no undefined behaviour, no
// allocation from a count the size does not back, and a consistent result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const StlReader::Source source = [&bytes](std::uint64_t offset, std::size_t n, std::string& out) {
    out = offset >= bytes.size() ? std::string() : bytes.substr(offset, n);
    return true;
  };
  checkImportResult(StlReader::readBinary(source, bytes.size()));
  checkImportResult(StlReader::readAscii(source, bytes.size()));
  return 0;
}
