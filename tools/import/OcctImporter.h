#pragma once

#include <string>

#include "tools/import/PartImporter.h"
#include "tools/import/detail/MeshData.h"

// Reads STEP and IGES files through Open CASCADE and tessellates every face with the options'
// deflections. Triangles are in millimetres, with assembly placements (face locations) applied
// and outward winding kept (reversed faces and mirroring placements turned back). The whole
// shape gives one mesh. Open CASCADE failures come back as errors, never as exceptions.
class OcctImporter {
 public:
  static varnex::import::detail::ReadOutcome readStep(const std::string& path,
                                                      const ImportOptions& options);
  static varnex::import::detail::ReadOutcome readIges(const std::string& path,
                                                      const ImportOptions& options);
};
