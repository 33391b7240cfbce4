#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRep.h"
#include "support/TempDir.h"

namespace import_test {

// A fresh directory per test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) const {
    return dir_.Write(name, bytes);
  }

  varnex::testing::TempDir dir_;
};

// Triangles of a result tree as corner triples (bags carry no placement of their own here: the
// importers bake placements into positions, and the test checks that).
struct Triangles {
  std::vector<std::array<float, 9>> corners;
  int meshes = 0;
  bool bagPlacementsIdentity = true;

  void add(const TAVRep* rep) {
    if (rep->GetType() == TAVRepType::Bag) {
      const auto* bag = static_cast<const TAV3DBagRep*>(rep);
      bagPlacementsIdentity = bagPlacementsIdentity && bag->GetTransformation().IsIdentity();
      for (int i = 0; i < bag->GetChildCount(); ++i) add(bag->GetChild(i));
      return;
    }
    if (rep->GetType() != TAVRepType::Mesh) return;
    ++meshes;
    const auto* mesh = static_cast<const TAV3DMeshRep*>(rep);
    const std::vector<float>& p = mesh->GetPositions();
    const std::vector<std::uint32_t>& idx = mesh->GetIndices();
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
      std::array<float, 9> tri{};
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) tri[3 * c + k] = p[3 * idx[t + c] + k];
      }
      corners.push_back(tri);
    }
  }

  std::array<double, 6> box() const {  // min x y z, max x y z
    std::array<double, 6> b{};
    for (int k = 0; k < 3; ++k) {
      b[k] = std::numeric_limits<double>::infinity();
      b[3 + k] = -std::numeric_limits<double>::infinity();
    }
    for (const auto& tri : corners) {
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) {
          b[k] = std::min<double>(b[k], tri[3 * c + k]);
          b[3 + k] = std::max<double>(b[3 + k], tri[3 * c + k]);
        }
      }
    }
    return b;
  }

  // Twice the signed area vector of triangle t (from its winding).
  std::array<double, 3> normal(std::size_t t) const {
    const auto& q = corners[t];
    const double ux = q[3] - q[0], uy = q[4] - q[1], uz = q[5] - q[2];
    const double vx = q[6] - q[0], vy = q[7] - q[1], vz = q[8] - q[2];
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  }
};

inline Triangles trianglesOf(const TAVRep* rep) {
  Triangles t;
  if (rep != nullptr) t.add(rep);
  return t;
}

inline void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

inline void putFloat(std::string& out, float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  putU32(out, bits);
}

// A binary STL; declaredCount lets a test lie about the number of triangles.
inline std::string binaryStl(const std::vector<std::array<float, 9>>& tris,
                             std::int64_t declaredCount = -1, const std::string& header = "") {
  std::string out = header;
  out.resize(80, ' ');
  putU32(out, static_cast<std::uint32_t>(
                  declaredCount >= 0 ? declaredCount : static_cast<std::int64_t>(tris.size())));
  for (const auto& t : tris) {
    for (int i = 0; i < 3; ++i) putFloat(out, 0.0f);
    for (float v : t) putFloat(out, v);
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

}  // namespace import_test
