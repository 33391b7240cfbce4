#pragma once

#include <string>
#include <vector>

#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DRep.h"
#include "platform/scene/TAVRepPtr.h"

// Options of an import.
struct ImportOptions {
  // Largest distance (model units, millimetres for CAD files) between a tessellated CAD surface
  // and its triangles.
  double linearDeflection = 0.05;
  // Largest angle (radians) between neighbouring facets of a tessellated CAD surface.
  double angularDeflection = 0.5;
  // Also give the solids of a STEP or IGES file one by one (ImportResult::solids).
  bool solids = false;
};

// One solid of a file as it is defined, before any placement, and every place the file puts it.
// A body is a solid, or a shell that is not part of a solid; loose faces are none.
struct ImportedSolid {
  std::string name;  // from the file's product structure; "solid N" where it has none
  std::vector<TAVMathTransformation> placements;  // one per instance, in file order; never empty
  TAVRepPtr<TAV3DRep> rep;                        // the solid in its own frame
};

// The outcome of one import: a representation (a mesh, or a bag of meshes with the file's
// placements applied) that the result owns, or none and an error.
struct ImportResult {
  TAVRepPtr<TAV3DRep> rep;
  std::string error;                  // one line, no file name: "truncated binary STL", ...
  std::vector<std::string> warnings;  // e.g. "dropped 3 triangles with non-finite coordinates"
  // With ImportOptions::solids, for STEP and IGES: the distinct solids in order of first
  // appearance (instances of one definition are one solid); empty for other formats.
  std::vector<ImportedSolid> solids;
  bool ok() const { return rep != nullptr; }
};

// Reads part files: mesh formats through assimp, STEP and IGES through Open CASCADE, VRML 2.0.
class PartImporter {
 public:
  // Imports the file at path (UTF-8); the format is chosen by the file's content where it can be
  // told, otherwise by its extension. Never throws; never crashes on bad input.
  static ImportResult importFile(const std::string& path, const ImportOptions& options = {});
  // True when the extension (case-insensitive) names a format this importer reads.
  static bool isSupportedExtension(const std::string& path);
  // The extensions read, lower case, without dot.
  static std::vector<std::string> supportedExtensions();
};
