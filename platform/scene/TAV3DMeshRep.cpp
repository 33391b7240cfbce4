/*
 * Creates triangle meshes from flat arrays, by copying or by taking them over. Both factories run
 * the same consistency check before allocating, so a finished mesh has whole triples and no index
 * beyond its vertices.
 */
#include "platform/scene/TAV3DMeshRep.h"

#include <cstdint>
#include <new>

namespace {

bool IsConsistent(std::span<const float> positions, std::span<const float> normals,
                  std::span<const std::uint32_t> indices) {
  if (positions.size() % 3 != 0 || indices.size() % 3 != 0) return false;
  if (!normals.empty() && normals.size() != positions.size()) return false;
  const std::size_t vertexCount = positions.size() / 3;
  if (vertexCount > INT32_MAX || indices.size() / 3 > INT32_MAX) return false;
  // Branch-free maximum so the check stays cheap on meshes of millions of triangles.
  std::uint32_t highest = 0;
  for (std::uint32_t index : indices) highest = index > highest ? index : highest;
  // Without indices highest stays 0, which would wrongly fail a mesh with no vertices, hence the
  // separate test. With 9 position floats there are 3 vertices, so index 2 passes and index 3 is
  // refused.
  return indices.empty() || highest < vertexCount;
}

}  // namespace

TAV3DMeshRep* TAV3DMeshRep::CreateRep(std::span<const float> positions,
                                      std::span<const float> normals,
                                      std::span<const std::uint32_t> indices) {
  if (!IsConsistent(positions, normals, indices)) return nullptr;
  auto* mesh = new (std::nothrow) TAV3DMeshRep();
  if (mesh == nullptr) return nullptr;
  try {
    mesh->positions_.assign(positions.begin(), positions.end());
    mesh->normals_.assign(normals.begin(), normals.end());
    mesh->indices_.assign(indices.begin(), indices.end());
  } catch (const std::bad_alloc&) {
    // A failed copy can leave some arrays filled; the mesh is ended here so the caller gets either
    // a complete one or null.
    mesh->Destroy();
    return nullptr;
  }
  return mesh;
}

TAV3DMeshRep* TAV3DMeshRep::CreateRep(std::vector<float>&& positions, std::vector<float>&& normals,
                                      std::vector<std::uint32_t>&& indices) {
  if (!IsConsistent(positions, normals, indices)) return nullptr;
  auto* mesh = new (std::nothrow) TAV3DMeshRep();
  if (mesh == nullptr) return nullptr;
  // Moves come after the last failure exit, which keeps the caller's arrays intact whenever null
  // is returned.
  mesh->positions_ = std::move(positions);
  mesh->normals_ = std::move(normals);
  mesh->indices_ = std::move(indices);
  return mesh;
}
