/*
 * Builds small triangle meshes from flat four-sided patches and serializes them as binary or ASCII
 * STL. The shape builders pass corners to quad(), directly or through face(), and the order of
 * those corners alone decides which way a surface points, because both writers store a zero
 * normal. The same triangle list can go to either writer, which gives tests two different files of
 * one geometry.
 */
#include "tools/varnex/PartFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using V = std::array<float, 3>;

void quad(std::vector<PartFiles::Triangle>& out, V a, V b, V c, V d) {
  out.push_back({a, b, c});
  out.push_back({a, c, d});
}

// Face of the box through corner o spanned by u and v (outward by the order given), n x n.
void face(std::vector<PartFiles::Triangle>& out, V o, V u, V v, int n) {
  // Grid point (i, j) of the face, with i and j from 0 to n. Neighbouring squares compute a shared
  // corner from the same indices, so its coordinates match exactly.
  auto at = [&](int i, int j) {
    V p;
    for (int k = 0; k < 3; ++k)
      p[k] = o[k] + u[k] * float(i) / float(n) + v[k] * float(j) / float(n);
    return p;
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) quad(out, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  }
}

void put(std::string& s, const void* data, std::size_t n) {
  s.append(static_cast<const char*>(data), n);
}

}  // namespace

std::vector<PartFiles::Triangle> PartFiles::box(float x, float y, float z, int n) {
  std::vector<Triangle> t;
  // The normal follows u x v: here y cross x gives -z. Swapping the two vectors would turn the
  // face inward. The six calls give 12 * n * n triangles, so n = 1 gives 12.
  face(t, {0, 0, 0}, {0, y, 0}, {x, 0, 0}, n);  // bottom, normal -z
  face(t, {0, 0, z}, {x, 0, 0}, {0, y, 0}, n);  // top
  face(t, {0, 0, 0}, {x, 0, 0}, {0, 0, z}, n);  // front, -y
  face(t, {0, y, 0}, {0, 0, z}, {x, 0, 0}, n);  // back
  face(t, {0, 0, 0}, {0, 0, z}, {0, y, 0}, n);  // left, -x
  face(t, {x, 0, 0}, {0, y, 0}, {0, 0, z}, n);  // right
  return t;
}

std::vector<PartFiles::Triangle> PartFiles::lShape(float w, float h, float t, float d) {
  // Outline in the x/y plane, counter-clockwise, extruded along z.
  std::vector<V> outline = {{0, 0, 0}, {w, 0, 0}, {w, t, 0}, {t, t, 0}, {t, h, 0}, {0, h, 0}};
  std::vector<Triangle> out;
  auto top = [&](V p) { return V{p[0], p[1], d}; };
  for (std::size_t i = 0; i < outline.size(); ++i) {
    V a = outline[i];
    // The modulo joins the last outline point back to the first, closing the ring of side walls.
    V b = outline[(i + 1) % outline.size()];
    quad(out, a, b, top(b), top(a));
  }
  // Caps: the L as two rectangles.
  quad(out, {0, 0, 0}, {0, t, 0}, {w, t, 0}, {w, 0, 0});
  quad(out, {0, t, 0}, {0, h, 0}, {t, h, 0}, {t, t, 0});
  quad(out, {0, 0, d}, {w, 0, d}, {w, t, d}, {0, t, d});
  quad(out, {0, t, d}, {t, t, d}, {t, h, d}, {0, h, d});
  return out;
}

std::string PartFiles::binaryStl(const std::vector<Triangle>& triangles, long declaredCount) {
  std::string s(80, '\0');
  std::memcpy(s.data(), "varnex test part", 16);
  auto count =
      static_cast<std::uint32_t>(declaredCount >= 0 ? declaredCount : long(triangles.size()));
  put(s, &count, 4);
  for (const Triangle& tri : triangles) {
    // Each record takes 50 bytes: 12 for the normal, 36 for three vertices and 2 for the
    // attributes.
    float normal[3] = {0, 0, 0};
    put(s, normal, sizeof normal);
    for (const V& v : tri) put(s, v.data(), 12);
    std::uint16_t attributes = 0;
    put(s, &attributes, 2);
  }
  return s;
}

std::string PartFiles::asciiStl(const std::vector<Triangle>& triangles) {
  std::string s = "solid part\n";
  char line[160];
  for (const Triangle& tri : triangles) {
    s += "facet normal 0 0 0\n outer loop\n";
    for (const V& v : tri) {
      // Nine significant digits are enough to read back the same float, so the text loses nothing
      // against the binary form.
      std::snprintf(line, sizeof line, "  vertex %.9g %.9g %.9g\n", double(v[0]), double(v[1]),
                    double(v[2]));
      s += line;
    }
    s += " endloop\nendfacet\n";
  }
  return s + "endsolid part\n";
}
