#pragma once

#include <array>
#include <string>
#include <vector>

// Triangle meshes and the STL bytes of them, for tests that need part files of their own.
class PartFiles {
 public:
  using Triangle = std::array<std::array<float, 3>, 3>;

  // A closed box from the origin to (x, y, z), each face split into n x n squares.
  static std::vector<Triangle> box(float x, float y, float z, int n = 1);
  // An L-shaped prism: a w x t foot and a t x h wall, extruded over depth d.
  static std::vector<Triangle> lShape(float w, float h, float t, float d);
  // Binary STL of the triangles; declaredCount replaces the count in the header when >= 0.
  static std::string binaryStl(const std::vector<Triangle>& triangles, long declaredCount = -1);
  // ASCII STL of the triangles.
  static std::string asciiStl(const std::vector<Triangle>& triangles);
};
