#include "platform/descriptors/detail/SurfaceCache.h"

#include <bit>
#include <cstring>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRep.h"
#include "platform/scene/TAVSceneTriangles.h"

namespace varnex::descriptors::detail {
namespace {

// Triangle storage, in bytes, from which freed memory is handed back before gathering.
constexpr std::size_t kTrimAbove = std::size_t{16} << 20;

// The deleter's type marks a slot that holds one of our caches: std::get_deleter finds it only
// there, so a slot filled by anyone else is never misread.
struct CacheDeleter {
  void operator()(void* cache) const { delete static_cast<SurfaceCache*>(cache); }
};

std::uint64_t Address(const void* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

std::vector<std::uint64_t> SurfaceCache::Fingerprint(const TAVRep* rep) {
  std::vector<std::uint64_t> key;
  std::vector<const TAVRep*> stack{rep};
  while (!stack.empty()) {
    const TAVRep* node = stack.back();
    stack.pop_back();
    key.push_back(Address(node));
    if (node == nullptr) continue;
    key.push_back(static_cast<std::uint64_t>(node->GetType()));
    key.push_back(static_cast<std::uint64_t>(node->GetChildCount()));
    if (const auto* mesh = dynamic_cast<const TAV3DMeshRep*>(node)) {
      // Mesh buffers do not change after the mesh is made; their place and size stand for them.
      key.push_back(Address(mesh->GetPositions().data()));
      key.push_back(mesh->GetPositions().size());
      key.push_back(Address(mesh->GetIndices().data()));
      key.push_back(mesh->GetIndices().size());
    } else if (const auto* bag = dynamic_cast<const TAV3DBagRep*>(node)) {
      const TAVMathTransformation& placement = bag->GetTransformation();
      for (int i = 0; i < 9; ++i)
        key.push_back(std::bit_cast<std::uint64_t>(placement.GetMatrix()[i]));
      const TAVMathVector t = placement.GetTranslation();
      key.push_back(std::bit_cast<std::uint64_t>(t.GetX()));
      key.push_back(std::bit_cast<std::uint64_t>(t.GetY()));
      key.push_back(std::bit_cast<std::uint64_t>(t.GetZ()));
    }
    for (int i = node->GetChildCount(); i-- > 0;) stack.push_back(node->GetChild(i));
  }
  return key;
}

std::shared_ptr<SurfaceCache> SurfaceCache::Of(TAVRep& rep) {
  try {
    std::vector<std::uint64_t> key = Fingerprint(&rep);
    const std::shared_ptr<void>& slot = rep.GetDerivedCache();
    if (slot && std::get_deleter<CacheDeleter>(slot) != nullptr) {
      auto cache = std::static_pointer_cast<SurfaceCache>(slot);
      if (cache->fingerprint_ == key) return cache;
    }
    // Drop a stale cache before building a new one: only one surface is held at a time.
    rep.SetDerivedCache(nullptr);
    std::shared_ptr<SurfaceCache> cache(new SurfaceCache, CacheDeleter{});
    cache->fingerprint_ = std::move(key);
    std::vector<Triangle> triangles;
#if defined(__GLIBC__)
    // The triangles are the largest block of the call. Memory the caller freed just before (the
    // buffer a clone was read from) is often still held by the allocator; for a large part, hand
    // it back first so that the peak is the live data, not the live data plus what was freed.
    // Small parts skip it: touching the returned pages again costs more than they weigh.
    if (TAVSceneTriangles::Count(&rep) * sizeof(Triangle) >= kTrimAbove) malloc_trim(0);
#endif
    if (!GatherTriangles(&rep, triangles)) return nullptr;
    cache->prepared_ = PrepareSurface(std::move(triangles), cache->surface_);
    rep.SetDerivedCache(std::static_pointer_cast<void>(cache));
    return cache;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const WeightedPoints& SurfaceCache::Cells(double cell) {
  for (const auto& [edge, points] : cells_) {
    if (edge == cell) return points;
  }
  cells_.emplace_back(cell, SurfaceCells(surface_, cell));
  return cells_.back().second;
}

const DepthImages& SurfaceCache::Images(int resolution, int supersample) {
  for (const auto& [factor, images] : images_) {
    if (images.resolution == resolution && factor == supersample) return images;
  }
  images_.emplace_back(supersample, RenderDepthImages(surface_, resolution, supersample));
  return images_.back().second;
}

const std::vector<float>* SurfaceCache::FindValues(const std::string& key) const {
  for (const auto& [k, values] : values_) {
    if (k == key) return &values;
  }
  return nullptr;
}

void SurfaceCache::StoreValues(const std::string& key, const std::vector<float>& values) {
  values_.emplace_back(key, values);
}

}  // namespace varnex::descriptors::detail
