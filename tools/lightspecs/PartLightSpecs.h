#pragma once

#include <string>
#include <vector>

#include "lightspecs/OPLightSpecs.h"
#include "platform/math/TAVMathBox.h"
#include "tools/import/PartImporter.h"
#include "tools/lightspecs/HoleTally.h"

namespace varnex::lightspecs {

// The light description of one part file, with what the tool reports beside it.
struct PartLightSpecsResult {
  std::string error;                  // one line, no file name; empty when the part was described
  std::vector<std::string> warnings;  // e.g. "holes are not looked for in meshes"
  bool brep = false;                  // holes were looked for (STEP or IGES B-rep)
  OPLightSpecs specs;                 // holes, box, identity transformation, the three sections
  HoleTallyResult holes;              // the records of specs' holes with their kinds
  bool hasHoleBox = false;
  TAVMathBox holeBox;  // the holes' box (OPHoleConfig::updateBB) when there are holes
  TAVListValTAVUnicodeString sectionKeys;  // the section entries handed to the sections
  TAVListValTAVUnicodeString sectionValues;
  bool ok() const { return error.empty(); }
};

// Computes light descriptions of part files.
class PartLightSpecs {
 public:
  // STEP and IGES: holes from the B-rep, the box of the exact geometry. Other formats (meshes):
  // no holes, a warning saying so, the box of the triangles. The part is not re-posed: the
  // repositioning transformation is the identity. Sections: one "_SectionBoundingBox" entry per
  // axis, built through OPLightSpecs::updateSectionConfig from the box. A file that cannot be
  // read or holds no geometry gives an error. Never throws.
  static PartLightSpecsResult describe(const std::string& path, const ImportOptions& options = {});
};

}  // namespace varnex::lightspecs
