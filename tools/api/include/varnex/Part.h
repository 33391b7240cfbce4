#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "varnex/Export.h"
#include "varnex/ImportOptions.h"
#include "varnex/Result.h"

class TAV3DRep;

namespace varnex {

// A part: its representation (a triangle mesh, or a bag of meshes with the file's placements),
// which it owns, the unit it is drawn in, and what the import warned about. Movable, not
// copyable.
class VARNEX_PARTS_API Part {
 public:
  // A part from arrays: vertices holds N x 3 coordinates (x, y, z), triangles M x 3 vertex
  // indices, both row after row; each array is copied once. Triangles with a non-finite
  // coordinate are dropped with a warning. Fails when an array's length is not a multiple of 3,
  // an index is negative or not below N, or no triangle is left.
  static Result<Part> fromMesh(std::span<const float> vertices,
                               std::span<const std::int32_t> triangles,
                               const std::string& unit = "mm");

  Part(Part&&) noexcept;
  Part& operator=(Part&&) noexcept;
  ~Part();

  // The file the part was read from; empty for a part made from arrays.
  const std::string& source() const;
  // Millimetres per unit of the part's coordinates (1 for mm, 25.4 for inch, ...).
  double millimetresPerUnit() const;
  // What the import warned about, one line each (e.g. a material file it refused to read).
  const std::vector<std::string>& warnings() const;
  // Triangles over all meshes of the part.
  std::size_t triangleCount() const;
  // The representation, for the signature service's own operations (computeSignature).
  const TAV3DRep& representation() const;

  struct Impl;

 private:
  explicit Part(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend struct PartAccess;
};

// The part in the file at path (STL, OBJ, PLY, OFF, glTF, 3MF, COLLADA, STEP, IGES, VRML, ...;
// the format told by content where it can be, else by extension), read in an import worker
// process with the options' limits. Fails, with a message naming the file, when the file is
// missing or cannot be read, the worker program cannot be found or started, or a limit is hit;
// and when the options cannot be used (an unknown unit, a tolerance not a positive number).
VARNEX_PARTS_API Result<Part> importPart(const std::string& path,
                                         const ImportOptions& options = {});

}  // namespace varnex
