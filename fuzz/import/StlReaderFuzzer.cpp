#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "tools/import/StlReader.h"

namespace {

// A mesh that came out must be usable as it is: finite positions, indices in range.
void check(const ImportResult& r) {
  if (!r.error.empty() && r.rep) __builtin_trap();
  if (r.error.empty() && !r.rep) __builtin_trap();
  if (!r.rep) return;
  const TAVRep* rep = r.rep.get();
  if (rep->GetType() == TAVRepType::Bag) {
    const auto* bag = static_cast<const TAV3DBagRep*>(rep);
    if (bag->GetChildCount() < 2) __builtin_trap();
    return;
  }
  const auto* mesh = static_cast<const TAV3DMeshRep*>(rep);
  const auto& p = mesh->GetPositions();
  const auto& idx = mesh->GetIndices();
  if (p.size() % 3 != 0 || idx.empty() || idx.size() % 3 != 0) __builtin_trap();
  for (float v : p) {
    if (!std::isfinite(v)) __builtin_trap();
  }
  for (std::uint32_t i : idx) {
    if (i >= p.size() / 3) __builtin_trap();
  }
}

}  // namespace

// Any bytes, read as binary and as ASCII STL: no crash, no leak, no undefined behaviour, no
// allocation from a count the size does not back, and a consistent result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const StlReader::Source source = [&bytes](std::uint64_t offset, std::size_t n, std::string& out) {
    out = offset >= bytes.size() ? std::string() : bytes.substr(offset, n);
    return true;
  };
  check(StlReader::readBinary(source, bytes.size()));
  check(StlReader::readAscii(source, bytes.size()));
  return 0;
}
