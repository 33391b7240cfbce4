#include "tools/parts/SolidSignature.h"

#include <map>
#include <utility>

namespace varnex::cli {

std::vector<SolidSignature> SolidSignature::merge(std::vector<SolidSignature> solids) {
  std::vector<SolidSignature> out;
  // Entries to the solid that first had them; a map of the whole entry lists keeps it exact.
  std::map<std::vector<std::pair<std::string, std::string>>, std::size_t> first;
  for (SolidSignature& solid : solids) {
    if (!solid.signature.ok()) {
      out.push_back(std::move(solid));
      continue;
    }
    auto [it, added] = first.emplace(solid.signature.entries, out.size());
    if (added) {
      out.push_back(std::move(solid));
      continue;
    }
    std::vector<SolidPlacement>& into = out[it->second].placements;
    into.insert(into.end(), solid.placements.begin(), solid.placements.end());
  }
  return out;
}

SolidPlacement SolidSignature::identity() {
  return {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
}

}  // namespace varnex::cli
