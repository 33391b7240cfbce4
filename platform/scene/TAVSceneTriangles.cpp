#include "platform/scene/TAVSceneTriangles.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"

namespace {

// Most triangles Collect reserves room for before walking (151 MiB of corners): the count is only
// a claim of the tree's nodes, and a request far beyond the memory aborts a sanitized build where
// a plain one throws. Larger trees grow as they are walked.
constexpr std::size_t kMostReservedTriangles = std::size_t{1} << 21;

struct Pending {
  const TAVRep* rep;
  std::size_t placement;  // index into the placements of the walk
};

// Pushes the children of rep so that they are visited in their order (a stack reverses).
void PushChildren(const TAVRep* rep, std::size_t placement, std::vector<Pending>& stack) {
  for (int i = rep->GetChildCount(); i-- > 0;) {
    if (const TAVRep* child = rep->GetChild(i)) stack.push_back({child, placement});
  }
}

}  // namespace

unsigned TAVSceneTriangles::Count(const TAVRep* rep) {
  if (rep == nullptr) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<unsigned>::max();
  std::uint64_t total = 0;
  std::vector<Pending> stack{{rep, 0}};
  while (!stack.empty()) {
    const TAVRep* node = stack.back().rep;
    stack.pop_back();
    if (const auto* mesh = dynamic_cast<const TAV3DMeshRep*>(node)) {
      total += static_cast<std::uint64_t>(mesh->GetTriangleCount());
      if (total >= kMax) return static_cast<unsigned>(kMax);
    }
    PushChildren(node, 0, stack);
  }
  return static_cast<unsigned>(total);
}

void TAVSceneTriangles::Collect(const TAVRep* rep, std::vector<double>& xyz) {
  if (rep == nullptr) return;
  try {
    const std::size_t hint = std::min<std::size_t>(Count(rep), kMostReservedTriangles);
    xyz.reserve(xyz.size() + 9 * hint);
  } catch (const std::exception&) {
    // Only a hint: growing as we go reports a real shortage by itself.
  }
  ForEachMesh(rep, [&xyz](const TAV3DMeshRep& mesh, const Placement& placement) {
    const std::vector<std::uint32_t>& indices = mesh.GetIndices();
    const std::size_t start = xyz.size();
    xyz.resize(start + 3 * indices.size());
    double* out = xyz.data() + start;
    for (std::uint32_t index : indices) {
      PlaceVertex(mesh, index, placement, out);
      out += 3;
    }
  });
}

void TAVSceneTriangles::ForEachMesh(
    const TAVRep* rep, const std::function<void(const TAV3DMeshRep&, const Placement&)>& visit) {
  if (rep == nullptr) return;
  // World placement of each bag met so far; entry 0 is the identity above the root.
  std::vector<TAVMathTransformation> placements(1);
  std::vector<bool> identity{true};
  std::vector<Pending> stack{{rep, 0}};
  while (!stack.empty()) {
    const Pending top = stack.back();
    stack.pop_back();
    std::size_t placement = top.placement;
    if (const auto* bag = dynamic_cast<const TAV3DBagRep*>(top.rep)) {
      const TAVMathTransformation& own = bag->GetTransformation();
      if (!(own == TAVMathTransformation())) {
        placements.push_back(identity[placement] ? own : placements[placement] * own);
        identity.push_back(false);
        placement = placements.size() - 1;
      }
    } else if (const auto* mesh = dynamic_cast<const TAV3DMeshRep*>(top.rep)) {
      visit(*mesh, Placement{placements[placement], identity[placement]});
    }
    PushChildren(top.rep, placement, stack);
  }
}
