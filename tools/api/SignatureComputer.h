#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/import/PartImporter.h"
#include "tools/import/isolation/IsolatedImporter.h"
#include "tools/parts/PartSignature.h"
#include "tools/parts/SolidSignature.h"

namespace varnex::cli {

// Imports part files and runs the library's signature operations on them, turning every failure
// (import error, failure code, platform error) into an error line of the result.
class SignatureComputer {
 public:
  // While one is alive, compute and query import in worker processes with the settings' limits;
  // without one every import fails (the readers are in the worker program only). Made and ended
  // on one thread while no import runs (one per command run).
  class ImportScope {
   public:
    explicit ImportScope(const IsolatedImporter::Settings& settings);
    ~ImportScope();
    ImportScope(const ImportScope&) = delete;
    ImportScope& operator=(const ImportScope&) = delete;
  };

  // The key/value entries of computeSignature (defaults: no preloaded set, default names) for the
  // part in path. Runs wholly on the calling thread. A computation that gives no descriptor entry
  // counts as failed; one without "shconcat_signature" gets a warning. The size values are
  // multiplied into millimetres (PartUnits::scaleSizes) by millimetresPerUnit. withRep, when
  // set, is handed the imported part (on the calling thread) so that a caller can use it too.
  // Imports with workers when given, else in the ImportScope's.
  // With solids, the part's solids are described too, each under its own pose, merged by
  // SolidSignature::merge, into solids (empty for formats without solids or when the part
  // failed); a solid that cannot be described is left out with a warning on the result.
  static PartSignature compute(const std::string& path, const ::ImportOptions& options,
                               double millimetresPerUnit = 1.0,
                               const std::function<void(const TAV3DRep&)>& withRep = {},
                               IsolatedImporter* workers = nullptr,
                               std::vector<SolidSignature>* solids = nullptr);
  // The entries of computeSignature for rep, as compute gives them for an imported part (no
  // file name, no import warnings).
  static PartSignature describe(const TAV3DRep& rep, double millimetresPerUnit = 1.0);
  // The computeSignatureForJSONQuery line of the part in path, in line. The result holds no
  // entries; its error is set when the import failed, a platform error was raised, or the line
  // holds only the triangle count (the computation stopped before any descriptor).
  static PartSignature query(const std::string& path, const ::ImportOptions& options,
                             std::string& line);
  // The part in path, imported as compute and query do (in a worker process while an ImportScope
  // is alive, with its limits; with workers when given). Never throws.
  static ImportResult importFile(const std::string& path, const ::ImportOptions& options,
                                 IsolatedImporter* workers = nullptr);
  // "0x80004005"-style text of a result code.
  static std::string codeText(int code);
  // Whether part was described completely: no error and a "shconcat_signature" entry.
  static bool complete(const PartSignature& part);
};

}  // namespace varnex::cli
