#pragma once

#include <string>

#include "tools/import/PartImporter.h"
#include "tools/import/detail/MeshData.h"

class TopoDS_Shape;

// Reads STEP and IGES files through Open CASCADE and tessellates every face with the options'
// deflections. Triangles are in millimetres, with assembly placements (face locations) applied
// and outward winding kept (reversed faces and mirroring placements turned back). The whole
// shape gives one mesh. With ImportOptions::solids the file is read with its product structure
// and its bodies (solids, and shells outside solids) come too, one per definition: named after
// the nearest named definition holding them, with every placement. Open CASCADE failures come
// back as errors, never as exceptions.
class OcctImporter {
 public:
  static varnex::import::detail::ReadOutcome readStep(const std::string& path,
                                                      const ImportOptions& options);
  static varnex::import::detail::ReadOutcome readIges(const std::string& path,
                                                      const ImportOptions& options);

  // Reads the file's B-rep into shape (placements kept, nothing tessellated) under the same
  // process-wide reader lock as the imports: "" on success, otherwise the error. Never throws.
  static std::string readStepShape(const std::string& path, TopoDS_Shape& shape);
  static std::string readIgesShape(const std::string& path, TopoDS_Shape& shape);
};
