/*
 * Feeds arbitrary bytes to the VRML reader under reduced limits and traps when the result breaks
 * its own rules.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/import/VrmlReader.h"

// Any bytes: no crash, no leak, no undefined behaviour, and what comes out is consistent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VrmlReader::Limits limits;
  limits.maxTriangles = 200'000;
  limits.maxVertices = 400'000;
  limits.maxInstances = 20'000;
  const auto out =
      VrmlReader::read(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  // A failed read must carry the error alone, with neither meshes nor warnings.
  if (!out.error.empty() && (!out.meshes.empty() || !out.warnings.empty())) __builtin_trap();
  for (const auto& mesh : out.meshes) {
    if (mesh.positions.size() % 3 != 0 || mesh.indices.size() % 3 != 0) __builtin_trap();
    for (std::uint32_t i : mesh.indices) {
      // Positions are flat coordinate triples, so 9 values allow indices 0 to 2.
      if (i >= mesh.positions.size() / 3) __builtin_trap();
    }
  }
  return 0;
}
