/*
 * Builds a part from a caller's triangle arrays and gives read access to what a part holds.
 * fromMesh checks the unit and the array lengths, then the indices of every triangle, and hands
 * copies of the vertices and the kept triangles to a mesh that the part owns. Unusable input comes
 * back as a failed Result. importPart reaches the same type from a file, through an Importer made
 * for that one call.
 */
#include "varnex/Part.h"

#include <cmath>
#include <optional>
#include <utility>

#include "platform/scene/TAV3DMeshRep.h"
#include "tools/api/detail/ApiAccess.h"
#include "tools/parts/PartUnits.h"
#include "varnex/Importer.h"

namespace varnex {

Part::Part(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from part has no Impl, so the accessors below must not be called on it.
Part::Part(Part&&) noexcept = default;
Part& Part::operator=(Part&&) noexcept = default;
Part::~Part() = default;

const std::string& Part::source() const {
  return impl_->source;
}

double Part::millimetresPerUnit() const {
  return impl_->millimetresPerUnit;
}

const std::vector<std::string>& Part::warnings() const {
  return impl_->warnings;
}

std::size_t Part::triangleCount() const {
  return impl_->triangles;
}

const TAV3DRep& Part::representation() const {
  return *impl_->rep;
}

Result<Part> Part::fromMesh(std::span<const float> vertices,
                            std::span<const std::int32_t> triangles, const std::string& unit) {
  // The scale is only stored with the part: the coordinates stay in the caller's unit, and
  // describe applies the scale to the sizes.
  const std::optional<double> scale = cli::PartUnits::millimetresPer(unit);
  if (!scale) return Result<Part>::failure("unknown unit '" + unit + "' (mm, inch, 0.1inch or m)");
  if (vertices.size() % 3 != 0) {
    return Result<Part>::failure("the vertex array is not N x 3 (" +
                                 std::to_string(vertices.size()) + " values)");
  }
  if (triangles.size() % 3 != 0) {
    return Result<Part>::failure("the triangle array is not M x 3 (" +
                                 std::to_string(triangles.size()) + " values)");
  }
  const std::size_t vertexCount = vertices.size() / 3;
  auto impl = std::make_unique<Part::Impl>();
  impl->millimetresPerUnit = *scale;
  // The one copy: the indices are checked and narrowed on the way.
  std::vector<std::uint32_t> indices;
  indices.reserve(triangles.size());
  std::size_t dropped = 0;
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    bool finite = true;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::int32_t v = triangles[t + c];
      // The sign is tested before the cast, which would turn a negative index into a huge one.
      // With 4 vertices, 0 to 3 pass. The coordinate read below relies on this check.
      if (v < 0 || static_cast<std::size_t>(v) >= vertexCount) {
        return Result<Part>::failure("triangle " + std::to_string(t / 3) + " names vertex " +
                                     std::to_string(v) + ", not one of the " +
                                     std::to_string(vertexCount) + " vertices");
      }
      for (std::size_t k = 0; k < 3; ++k) {
        // Vertex 2 has its coordinates at values 6, 7 and 8.
        finite = finite && std::isfinite(vertices[static_cast<std::size_t>(v) * 3 + k]);
      }
    }
    if (!finite) {
      ++dropped;
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c)
      indices.push_back(static_cast<std::uint32_t>(triangles[t + c]));
  }
  if (dropped > 0) {
    impl->warnings.push_back("dropped " + std::to_string(dropped) + " triangle" +
                             (dropped == 1 ? "" : "s") + " with non-finite coordinates");
  }
  // Reached by an empty triangle array and by one whose triangles were all dropped.
  if (indices.empty()) return Result<Part>::failure("the mesh has no triangles");
  TAV3DMeshRep* mesh = TAV3DMeshRep::CreateRep(std::vector<float>(vertices.begin(), vertices.end()),
                                               {}, std::move(indices));
  if (mesh == nullptr) return Result<Part>::failure("the mesh is too large");
  // Asked of the mesh, so the dropped triangles are not counted.
  impl->triangles = static_cast<std::size_t>(mesh->GetTriangleCount());
  impl->rep.reset(mesh);
  return PartAccess::make(std::move(impl));
}

Result<Part> importPart(const std::string& path, const ImportOptions& options) {
  return Importer(options).importPart(path);
}

}  // namespace varnex
