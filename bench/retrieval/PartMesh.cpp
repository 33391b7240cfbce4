/*
 * Gathers a scene tree into one flat triangle mesh, changes it in place or into a refined copy,
 * and measures it. Index i stands for the three doubles at positions[3 * i], and three consecutive
 * indices form a triangle, so each loop steps by three and leaves out an incomplete tail.
 * transform and scale overwrite the mesh, while subdivided returns a new one. No method checks an
 * index against the vertex count, so subdivided and area need indices that are in range.
 */
#include "bench/retrieval/PartMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVSceneTriangles.h"

namespace varnex::retrieval {

PartMesh PartMesh::fromRep(const TAVRep* rep) {
  PartMesh out;
  if (!rep) return out;
  TAVSceneTriangles::ForEachMesh(
      rep, [&](const TAV3DMeshRep& mesh, const TAVSceneTriangles::Placement& placement) {
        // Indices of a mesh count from its own first vertex, so they are shifted by the vertices
        // already gathered. After a first mesh of 100 vertices, index 2 of the second becomes 102.
        // The base has to be taken before this mesh's vertices are appended.
        const auto base = static_cast<std::uint32_t>(out.positions.size() / 3);
        for (int v = 0; v < mesh.GetVertexCount(); ++v) {
          double p[3];
          TAVSceneTriangles::PlaceVertex(mesh, static_cast<std::uint32_t>(v), placement, p);
          out.positions.insert(out.positions.end(), p, p + 3);
        }
        for (std::uint32_t i : mesh.GetIndices()) out.indices.push_back(base + i);
      });
  return out;
}

TAV3DMeshRep* PartMesh::toRep() const {
  std::vector<float> p(positions.begin(), positions.end());
  std::vector<std::uint32_t> i(indices);
  return TAV3DMeshRep::CreateRep(std::move(p), std::vector<float>{}, std::move(i));
}

void PartMesh::transform(const std::array<double, 9>& m, const std::array<double, 3>& t) {
  for (std::size_t v = 0; v + 2 < positions.size(); v += 3) {
    // The old coordinates are copied first, because row 0 overwrites x while rows 1 and 2 still
    // need it.
    const double x = positions[v], y = positions[v + 1], z = positions[v + 2];
    for (int r = 0; r < 3; ++r)
      positions[v + r] = m[3 * r] * x + m[3 * r + 1] * y + m[3 * r + 2] * z + t[r];
  }
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  // Swapping the last two corners turns (0, 1, 2) into (0, 2, 1), which undoes the flip of
  // orientation that a mirror causes.
  if (det < 0)
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
      std::swap(indices[i + 1], indices[i + 2]);
}

void PartMesh::scale(double factor) {
  for (double& c : positions) c *= factor;
}

PartMesh PartMesh::subdivided() const {
  PartMesh out;
  out.positions = positions;
  std::unordered_map<std::uint64_t, std::uint32_t> midpoints;
  auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
    // The smaller index goes into the high half, so edge (5, 9) of one triangle and edge (9, 5) of
    // its neighbour give the same key and share one midpoint.
    const std::uint64_t key = (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
    auto [it, added] = midpoints.try_emplace(key, 0);
    if (added) {
      it->second = static_cast<std::uint32_t>(out.positions.size() / 3);
      for (int c = 0; c < 3; ++c)
        out.positions.push_back(
            0.5 * (positions[3 * std::size_t{a} + c] + positions[3 * std::size_t{b} + c]));
    }
    return it->second;
  };
  out.indices.reserve(indices.size() * 4);
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    const std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    const std::uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
    // Three corner triangles and the middle one, all wound like the parent, so the orientation of
    // the surface is kept.
    for (std::uint32_t t : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca}) out.indices.push_back(t);
  }
  return out;
}

double PartMesh::area() const {
  double sum = 0;
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    const double* a = &positions[3 * std::size_t{indices[i]}];
    const double* b = &positions[3 * std::size_t{indices[i + 1]}];
    const double* c = &positions[3 * std::size_t{indices[i + 2]}];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                         u[0] * w[1] - u[1] * w[0]};
    const double a2 = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle with a coordinate that is not finite adds nothing, where it would otherwise spoil
    // the whole sum.
    if (std::isfinite(a2)) sum += 0.5 * a2;
  }
  return sum;
}

double PartMesh::diagonal() const {
  if (positions.empty()) return 0;
  double lo[3], hi[3];
  // The bounds start reversed, so the first finite value sets both. An axis without one stays
  // reversed and is left out of the sum below. Extents of 3, 4 and 12 give 13.
  for (int c = 0; c < 3; ++c) {
    lo[c] = std::numeric_limits<double>::infinity();
    hi[c] = -lo[c];
  }
  for (std::size_t v = 0; v + 2 < positions.size(); v += 3)
    for (int c = 0; c < 3; ++c) {
      if (!std::isfinite(positions[v + c])) continue;
      lo[c] = std::min(lo[c], positions[v + c]);
      hi[c] = std::max(hi[c], positions[v + c]);
    }
  double d = 0;
  for (int c = 0; c < 3; ++c)
    if (hi[c] >= lo[c]) d += (hi[c] - lo[c]) * (hi[c] - lo[c]);
  return std::sqrt(d);
}

}  // namespace varnex::retrieval
