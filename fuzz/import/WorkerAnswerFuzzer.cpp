#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRep.h"
#include "tools/import/isolation/WorkerProtocol.h"

namespace {

// Every mesh under rep is consistent and finite; gives its triangles.
std::uint64_t checkTree(const TAVRep* rep) {
  std::uint64_t triangles = 0;
  std::vector<const TAVRep*> stack{rep};
  while (!stack.empty()) {
    const TAVRep* r = stack.back();
    stack.pop_back();
    for (int i = 0; i < r->GetChildCount(); ++i) stack.push_back(r->GetChild(i));
    if (r->GetType() != TAVRepType::Mesh) continue;
    const auto* mesh = static_cast<const TAV3DMeshRep*>(r);
    for (float v : mesh->GetPositions()) {
      if (!(v - v == 0.0f)) __builtin_trap();
    }
    for (std::uint32_t i : mesh->GetIndices()) {
      if (i >= static_cast<std::uint32_t>(mesh->GetVertexCount())) __builtin_trap();
    }
    triangles += static_cast<std::uint64_t>(mesh->GetTriangleCount());
  }
  return triangles;
}

}  // namespace

// Any answer payload: no crash, no leak, no undefined behaviour; what is accepted stays within
// the limits and encodes back to exactly the bytes it came from.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  WorkerProtocol::AnswerLimits limits;
  limits.maxTriangles = 100'000;
  WorkerProtocol::Limit limit = WorkerProtocol::Limit::None;
  ImportResult result = WorkerProtocol::decodeAnswer(payload, limits, limit);
  if (result.error.starts_with("malformed answer")) {
    if (result.rep != nullptr) __builtin_trap();
    return 0;
  }
  if (result.rep != nullptr && checkTree(result.rep.get()) > limits.maxTriangles) __builtin_trap();
  if (result.rep == nullptr && !result.solids.empty()) __builtin_trap();
  // The solids are held to the same limit on their own, and each is placed at least once.
  std::uint64_t solidTriangles = 0;
  for (const ImportedSolid& solid : result.solids) {
    if (solid.rep == nullptr || solid.placements.empty()) __builtin_trap();
    solidTriangles += checkTree(solid.rep.get());
  }
  if (solidTriangles > limits.maxTriangles) __builtin_trap();
  const std::string again = WorkerProtocol::encodeAnswer(result, limit);
  if (std::string_view(again).substr(WorkerProtocol::kHeaderBytes) != payload) __builtin_trap();
  return 0;
}
