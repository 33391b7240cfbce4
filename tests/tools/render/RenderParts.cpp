/*
 * Builds the parts used by the renderer's tests and measures how far two rendered images differ.
 * Parts stay plain triangle lists while they are combined and moved, and become scene objects
 * last: mesh() turns a list into a mesh, and placed() wraps that mesh in a bag carrying a
 * transformation.
 */
#include "tools/render/RenderParts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"

RenderParts::Triangles RenderParts::bracket() {
  Triangles out = PartFiles::lShape(40, 25, 5, 20);
  const Triangles block =
      moved(PartFiles::box(8, 6, 4), TAVMathTransformation::Translation(TAVMathVector(25, 5, 3)));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

RenderParts::Triangles RenderParts::moved(const Triangles& triangles,
                                          const TAVMathTransformation& move) {
  // Works on a copy, so the caller's part can be moved again. The order of the corners is kept, so
  // a mirroring move reverses the triangles' winding.
  Triangles out = triangles;
  for (PartFiles::Triangle& t : out) {
    for (auto& v : t) {
      const TAVMathPoint p = move.Apply(TAVMathPoint(v[0], v[1], v[2]));
      v = {float(p.GetX()), float(p.GetY()), float(p.GetZ())};
    }
  }
  return out;
}

TAVRepPtr<TAV3DRep> RenderParts::mesh(const Triangles& triangles) {
  std::vector<float> positions;
  std::vector<std::uint32_t> indices;
  for (const PartFiles::Triangle& t : triangles) {
    for (const auto& v : t) {
      // The index is taken before the corner is appended, so it names the vertex about to be
      // added: 0, 1, 2 for the first triangle, 3, 4, 5 for the second.
      indices.push_back(static_cast<std::uint32_t>(positions.size() / 3));
      positions.insert(positions.end(), v.begin(), v.end());
    }
  }
  return TAVRepPtr<TAV3DRep>(
      TAV3DMeshRep::CreateRep(std::move(positions), std::vector<float>{}, std::move(indices)));
}

TAVRepPtr<TAV3DRep> RenderParts::placed(const Triangles& triangles,
                                        const TAVMathTransformation& placement) {
  TAVRepPtr<TAV3DBagRep> bag(TAV3DBagRep::CreateRep());
  bag->SetTransformation(placement);
  bag->AddChild(mesh(triangles).release());
  return TAVRepPtr<TAV3DRep>(bag.release());
}

RenderParts::Difference RenderParts::compare(const ThumbnailImage& a, const ThumbnailImage& b) {
  Difference d;
  const std::size_t pixels = a.pixels.size() / 2;
  // Empty or unequal buffers count as the greatest difference, so two empty images do not pass as
  // a match.
  if (pixels == 0 || a.pixels.size() != b.pixels.size()) return {255, 1};
  double sum = 0;
  std::size_t far = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const int dg = std::abs(int(a.pixels[2 * i]) - int(b.pixels[2 * i]));
    const int da = std::abs(int(a.pixels[2 * i + 1]) - int(b.pixels[2 * i + 1]));
    sum += dg + da;
    // A pixel counts once even if both channels are far apart, and a difference of exactly 64 does
    // not count.
    if (std::max(dg, da) > 64) ++far;
  }
  d.mean = sum / (2.0 * pixels);
  d.farShare = double(far) / double(pixels);
  return d;
}
