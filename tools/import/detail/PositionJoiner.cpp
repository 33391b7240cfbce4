/*
 * Builds an indexed mesh from loose triangles, giving equal positions one number. For each corner,
 * vertex hashes the coordinate bits and probes table_, which holds only vertex numbers; the
 * coordinates to compare with are read from mesh_.positions. A new position is appended there
 * first and then entered in the table by place, or by grow, which rebuilds the table at twice the
 * size. The table stays at most half full, so a probe always meets an empty slot.
 */
#include "tools/import/detail/PositionJoiner.h"

#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace varnex::import::detail {
namespace {

// Bits of a coordinate with -0 folded into +0, so that the two join (as MeshAssembly does).
std::uint32_t keyBits(float v) {
  return std::bit_cast<std::uint32_t>(v == 0.0f ? 0.0f : v);
}

std::size_t hashOf(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint32_t v : {x, y, z}) {
    h ^= v;
    h *= 0x100000001b3ull;
    // Products carry upwards only, so without this shift the low bits, which the table mask keeps,
    // would miss the high ones: 1.0f (0x3f800000) and 2.0f (0x40000000) agree in their low 23
    // bits.
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h);
}

}  // namespace

PositionJoiner::PositionJoiner(std::size_t expectedVertices) {
  // The size is a power of two so that size - 1 serves as the mask; 1000 expected vertices give
  // 2048 slots.
  std::size_t slots = 1024;
  while (slots < 2 * expectedVertices) slots *= 2;
  table_.assign(slots, 0);
}

void PositionJoiner::add(const float* corners) {
  for (int c = 0; c < 3; ++c) mesh_.indices.push_back(vertex(corners + 3 * c));
}

void PositionJoiner::reserveTriangles(std::size_t n) {
  mesh_.indices.reserve(mesh_.indices.size() + 3 * n);
}

JoinedMesh PositionJoiner::take() {
  JoinedMesh out = std::move(mesh_);
  mesh_ = {};
  return out;
}

std::uint32_t PositionJoiner::vertex(const float* p) {
  const std::uint32_t x = keyBits(p[0]), y = keyBits(p[1]), z = keyBits(p[2]);
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = hashOf(x, y, z) & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = table_[i];
    if (slot == 0) break;
    const float* q = &mesh_.positions[3 * static_cast<std::size_t>(slot - 1)];
    // Stored positions have -0 already folded, so their bits are their keys.
    if (std::bit_cast<std::uint32_t>(q[0]) == x && std::bit_cast<std::uint32_t>(q[1]) == y &&
        std::bit_cast<std::uint32_t>(q[2]) == z) {
      return slot - 1;
    }
  }
  const std::size_t id = mesh_.positions.size() / 3;
  // Slots store id + 1 in 32 bits with 0 meaning empty, so that sum must not wrap.
  if (id >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
  mesh_.positions.insert(mesh_.positions.end(), {p[0] + 0.0f, p[1] + 0.0f, p[2] + 0.0f});
  // With 1024 slots the 513th vertex makes the table grow; grow enters the new vertex too, as its
  // position is already stored.
  if (2 * (id + 1) > table_.size()) {
    grow();
  } else {
    place(static_cast<std::uint32_t>(id));
  }
  return static_cast<std::uint32_t>(id);
}

// Compares no positions, so id must not be in the table yet.
void PositionJoiner::place(std::uint32_t id) {
  const float* q = &mesh_.positions[3 * static_cast<std::size_t>(id)];
  const std::size_t mask = table_.size() - 1;
  std::size_t i = hashOf(std::bit_cast<std::uint32_t>(q[0]), std::bit_cast<std::uint32_t>(q[1]),
                         std::bit_cast<std::uint32_t>(q[2])) &
                  mask;
  while (table_[i] != 0) i = (i + 1) & mask;
  table_[i] = id + 1;
}

void PositionJoiner::grow() {
  table_.assign(table_.size() * 2, 0);
  const std::size_t n = mesh_.positions.size() / 3;
  for (std::size_t id = 0; id < n; ++id) place(static_cast<std::uint32_t>(id));
}

bool finiteTriangle(const float* corners) {
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(corners[i])) return false;
  }
  return true;
}

}  // namespace varnex::import::detail
