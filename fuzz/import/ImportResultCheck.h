#pragma once

#include <cmath>
#include <cstdint>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "tools/import/PartImporter.h"

// A result that came out must be usable as it is: an error or a representation, never both;
// finite positions, indices in range. Traps otherwise.
inline void checkImportResult(const ImportResult& r) {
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
