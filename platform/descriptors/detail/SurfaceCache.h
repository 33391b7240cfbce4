#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/descriptors/detail/DepthViews.h"
#include "platform/descriptors/detail/PreparedSurface.h"
#include "platform/descriptors/detail/SurfaceCells.h"

class TAVRep;

namespace varnex::descriptors::detail {

// Prepared data of one representation, shared by the descriptors computed on it and kept in the
// representation's derived-data slot. It is keyed by the tree's structure (nodes, child counts,
// mesh buffers, placements): a tree changed since gives a fresh cache. Samples and depth images
// are keyed by the parameters they depend on.
class SurfaceCache {
 public:
  // The cache of rep, made and attached when rep has none or a stale one. Null when memory runs
  // out.
  static std::shared_ptr<SurfaceCache> Of(TAVRep& rep);

  // The prepared surface; null when the tree has no usable triangle.
  const PreparedSurface* Surface() const { return prepared_ ? &surface_ : nullptr; }
  // Weighted surface points for a cube edge (Surface() must not be null).
  const WeightedPoints& Cells(double cell);
  // Depth images for a resolution and supersampling (Surface() must not be null).
  const DepthImages& Images(int resolution, int supersample);

  // Values computed earlier under key (a descriptor's name and parameters), or null; and storing
  // them. A descriptor whose mirror variant gives the same values computes them once.
  const std::vector<float>* FindValues(const std::string& key) const;
  void StoreValues(const std::string& key, const std::vector<float>& values);

  // The structural key of a tree (exposed for tests).
  static std::vector<std::uint64_t> Fingerprint(const TAVRep* rep);

 private:
  std::vector<std::uint64_t> fingerprint_;
  bool prepared_ = false;
  PreparedSurface surface_;
  // Deques: a reference handed out stays valid when later entries are added.
  std::deque<std::pair<double, WeightedPoints>> cells_;
  std::deque<std::pair<int, DepthImages>> images_;
  std::deque<std::pair<std::string, std::vector<float>>> values_;
};

}  // namespace varnex::descriptors::detail
