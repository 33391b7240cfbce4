/*
 * Turns the triangle lists a reader delivered into scene representations. cleanMesh drops unusable
 * triangles and joins equal corners, then assembleJoinedMeshes builds one mesh rep for each list
 * that still has triangles and groups several under a bag. assembleMeshes runs both for the whole
 * part and, once that has succeeded, again for each solid, which gets a rep of its own. The drop
 * counters run through all meshes of the whole and become warnings; an error in the whole ends the
 * work and returns with the warnings gathered so far.
 */
#include "tools/import/detail/MeshAssembly.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRepPtr.h"

namespace varnex::import::detail {
namespace {

using PositionKey = std::array<std::uint32_t, 3>;

// Multiplication carries only upward, so the shift feeds the high bits back into the low ones. A
// collision costs time only, as the map compares the full keys.
struct PositionKeyHash {
  std::size_t operator()(const PositionKey& k) const noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint32_t v : k) {
      h ^= v;
      h *= 0x100000001b3ull;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};

// Bits of a coordinate with -0 folded into +0, so that the two join.
std::uint32_t keyBits(float v) {
  return std::bit_cast<std::uint32_t>(v == 0.0f ? 0.0f : v);
}

// Keeps the triangles whose three corners exist and are finite, and joins equal positions.
// New vertices are numbered in order of first use, so the output depends on the input only.
JoinedMesh cleanMesh(const MeshData& mesh, std::size_t& nonFinite, std::size_t& badIndex) {
  JoinedMesh out;
  const std::size_t vertexCount = mesh.positions.size() / 3;
  std::unordered_map<PositionKey, std::uint32_t, PositionKeyHash> ids;
  ids.reserve(std::min<std::size_t>(vertexCount, mesh.indices.size()));
  out.indices.reserve(mesh.indices.size() - mesh.indices.size() % 3);
  const std::size_t triangleCount = mesh.indices.size() / 3;
  for (std::size_t t = 0; t < triangleCount; ++t) {
    const std::uint32_t* corner = &mesh.indices[3 * t];
    bool inRange = true;
    bool finite = true;
    for (int c = 0; c < 3; ++c) {
      if (corner[c] >= vertexCount) {
        // Stops before the bad index is used to reach into positions. Such a triangle counts as
        // out of range even if an earlier corner was not finite.
        inRange = false;
        break;
      }
      const float* p = &mesh.positions[3 * static_cast<std::size_t>(corner[c])];
      finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    }
    if (!inRange) {
      ++badIndex;
      continue;
    }
    if (!finite) {
      ++nonFinite;
      continue;
    }
    // A second pass, so that a dropped triangle leaves none of its vertices in the output.
    for (int c = 0; c < 3; ++c) {
      const float* p = &mesh.positions[3 * static_cast<std::size_t>(corner[c])];
      const PositionKey key{keyBits(p[0]), keyBits(p[1]), keyBits(p[2])};
      // The proposed id is the number of vertices so far: with 6 floats stored, a new position
      // becomes vertex 2. A known position keeps its first id.
      auto [it, added] = ids.try_emplace(key, static_cast<std::uint32_t>(out.positions.size() / 3));
      if (added) {
        // Adding +0 turns -0 into +0, so the stored value agrees with its key whichever sign came
        // first.
        out.positions.insert(out.positions.end(), {p[0] + 0.0f, p[1] + 0.0f, p[2] + 0.0f});
      }
      out.indices.push_back(it->second);
    }
  }
  return out;
}

}  // namespace

ImportResult assembleMeshes(ReadOutcome&& outcome) {
  if (!outcome.error.empty()) {
    ImportResult result;
    result.warnings = std::move(outcome.warnings);
    result.error = std::move(outcome.error);
    return result;
  }
  std::size_t nonFinite = 0;
  std::size_t badIndex = 0;
  std::vector<JoinedMesh> meshes;
  for (const MeshData& mesh : outcome.meshes) {
    meshes.push_back(cleanMesh(mesh, nonFinite, badIndex));
  }
  ImportResult result =
      assembleJoinedMeshes(std::move(meshes), std::move(outcome.warnings), nonFinite, badIndex);
  if (!result.ok()) return result;
  // Each solid is cleaned as the whole is; its dropped triangles are already counted in the
  // whole's warnings, since the whole holds the same faces.
  std::size_t empty = 0;
  for (SolidData& solid : outcome.solids) {
    std::size_t solidNonFinite = 0;
    std::size_t solidBadIndex = 0;
    std::vector<JoinedMesh> own;
    own.push_back(cleanMesh(solid.mesh, solidNonFinite, solidBadIndex));
    // Zero counts keep the drop warnings from being made twice; this result's own warnings are not
    // passed on.
    ImportResult one = assembleJoinedMeshes(std::move(own), {}, 0, 0);
    // A solid that fails here is only counted, and the import of the whole still succeeds.
    if (!one.ok() || solid.placements.empty()) {
      ++empty;
      continue;
    }
    ImportedSolid out;
    out.name = std::move(solid.name);
    for (const std::array<double, 12>& p : solid.placements) {
      out.placements.emplace_back(p.data(), TAVMathVector(p[9], p[10], p[11]));
    }
    // One rep serves all placements of the solid.
    out.rep = std::move(one.rep);
    result.solids.push_back(std::move(out));
  }
  if (empty > 0) {
    result.warnings.push_back(std::to_string(empty) + (empty == 1 ? " solid" : " solids") +
                              " without triangles left out of the solids");
  }
  return result;
}

ImportResult assembleJoinedMeshes(std::vector<JoinedMesh>&& meshes,
                                  std::vector<std::string>&& warnings, std::size_t nonFinite,
                                  std::size_t badIndex) {
  ImportResult result;
  result.warnings = std::move(warnings);
  // Owned until the result or the bag takes them; a failure on the way ends the rest.
  std::vector<TAVRepPtr<TAV3DMeshRep>> reps;
  for (JoinedMesh& mesh : meshes) {
    if (mesh.indices.empty()) continue;
    if (mesh.indices.size() / 3 > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      result.error = "too many triangles in one mesh";
      return result;
    }
    TAVRepPtr<TAV3DMeshRep> rep(
        TAV3DMeshRep::CreateRep(std::move(mesh.positions), {}, std::move(mesh.indices)));
    if (rep == nullptr) {
      result.error = "the mesh could not be built";
      return result;
    }
    reps.push_back(std::move(rep));
  }
  // Added before the test for an empty result, so that an import left without triangles also tells
  // what was dropped.
  if (nonFinite > 0) {
    result.warnings.push_back("dropped " + std::to_string(nonFinite) +
                              (nonFinite == 1 ? " triangle" : " triangles") +
                              " with non-finite coordinates");
  }
  if (badIndex > 0) {
    result.warnings.push_back("dropped " + std::to_string(badIndex) +
                              (badIndex == 1 ? " triangle" : " triangles") +
                              " with a vertex index out of range");
  }
  if (reps.empty()) {
    result.error =
        nonFinite > 0 ? "no triangle with finite coordinates" : "no triangles in the file";
    return result;
  }
  // A single mesh goes out bare; a bag is made only for two or more.
  if (reps.size() == 1) {
    result.rep = std::move(reps.front());
    return result;
  }
  TAVRepPtr<TAV3DBagRep> bag(TAV3DBagRep::CreateRep());
  if (bag == nullptr) {
    result.error = "the mesh group could not be built";
    return result;
  }
  for (TAVRepPtr<TAV3DMeshRep>& rep : reps) {
    // get() lends the pointer and release() follows only on success, so a child the bag did not
    // take is still ended by reps.
    if (TAVFailed(bag->AddChild(rep.get()))) {
      // The bag ends the children it took; the rest end here.
      result.error = "the mesh group could not be built";
      return result;
    }
    rep.release();  // the bag's now
  }
  result.rep = std::move(bag);
  return result;
}

}  // namespace varnex::import::detail
