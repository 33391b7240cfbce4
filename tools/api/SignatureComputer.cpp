/*
 * Imports part files through worker importers and computes their signatures as lists of text keys
 * and values. compute takes a file through import, an optional callback, the description of the
 * whole and then of each solid; describe does the computation for one representation, and query
 * makes a single text line instead. Exceptions from the signature computation are turned into a
 * result code and an error text. A call that passes no workers uses those of the current
 * ImportScope, so a scope must be alive around it.
 */
#include "tools/api/SignatureComputer.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "platform/kit/TAVError.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/kit/TAVResult.h"
#include "platform/kit/TAVUnicodeString.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRepPtr.h"
#include "signature/PLMSimilarKeys.h"
#include "signature/PLMSimilarOper.h"
#include "tools/parts/PartUnits.h"
#include "tools/parts/TraceContext.h"

namespace varnex::cli {
namespace {

// Where the imports of the current command run; set only by ImportScope, before and after the
// command's threads, so that the threads only read it.
struct ImportSetup {
  std::unique_ptr<IsolatedImporter> workers;  // null: no import can run
};
ImportSetup& importSetup() {
  static ImportSetup setup;
  return setup;
}

ImportResult importAnywhere(const std::string& path, const ::ImportOptions& options,
                            IsolatedImporter* workers) {
  // Workers passed by the caller win over those of the scope.
  if (workers) return workers->importFile(path, options);
  const ImportSetup& setup = importSetup();
  if (setup.workers) return setup.workers->importFile(path, options);
  // The readers live in the worker program only; this process cannot import by itself.
  ImportResult none;
  none.error = "no import workers were set up";
  return none;
}

// Imports the part (and its solids into solids when given); null with the error set on failure.
TAVRepPtr<TAV3DRep> importPart(const std::string& path, const ::ImportOptions& options,
                               PartSignature& out, IsolatedImporter* workers,
                               std::vector<ImportedSolid>* solids = nullptr) {
  out.file = path;
  ::ImportOptions asked = options;
  // Overrides what the options say: solids are requested exactly when there is somewhere to put
  // them.
  asked.solids = solids != nullptr;
  ImportResult imported = importAnywhere(path, asked, workers);
  // Taken over before the result is tested, so a failed import still delivers its warnings.
  out.warnings = std::move(imported.warnings);
  if (!imported.ok()) {
    out.result = E_FAIL;
    out.error = imported.error.empty() ? "cannot import the file" : imported.error;
    return nullptr;
  }
  if (solids) *solids = std::move(imported.solids);
  return std::move(imported.rep);
}

// True when both are meshes of the same positions and triangles.
bool sameMesh(const TAV3DRep& a, const TAV3DRep& b) {
  // The types must be checked before the casts below, which do not check them.
  if (a.GetType() != TAVRepType::Mesh || b.GetType() != TAVRepType::Mesh) return false;
  const auto& x = static_cast<const TAV3DMeshRep&>(a);
  const auto& y = static_cast<const TAV3DMeshRep&>(b);
  // Positions and indices must match exactly and in order. The same shape with its vertices listed
  // differently counts as another mesh, which only costs a second description.
  return x.GetPositions() == y.GetPositions() && x.GetIndices() == y.GetIndices();
}

SolidPlacement placementOf(const TAVMathTransformation& t) {
  SolidPlacement p{};
  // The first nine values are the matrix in the order GetMatrix gives it; the translation follows
  // at 9 to 11.
  for (int i = 0; i < 9; ++i) p[static_cast<std::size_t>(i)] = t.GetMatrix()[i];
  const TAVMathVector tr = t.GetTranslation();
  p[9] = tr.GetX();
  p[10] = tr.GetY();
  p[11] = tr.GetZ();
  return p;
}

std::string platformErrorText(const TAVError& error) {
  std::string text = "platform error " + SignatureComputer::codeText(error.GetCode());
  if (!error.GetMessage().empty()) text += ": " + error.GetMessage();
  return text;
}

}  // namespace

SignatureComputer::ImportScope::ImportScope(const IsolatedImporter::Settings& settings) {
  importSetup().workers = std::make_unique<IsolatedImporter>(settings);
}

SignatureComputer::ImportScope::~ImportScope() {
  // The workers are dropped, not put back to earlier ones, so scopes must not be nested: the end
  // of an inner scope would leave the outer one without workers.
  importSetup().workers.reset();
}

ImportResult SignatureComputer::importFile(const std::string& path, const ::ImportOptions& options,
                                           IsolatedImporter* workers) {
  return importAnywhere(path, options, workers);
}

std::string SignatureComputer::codeText(int code) {
  char text[16];
  // The cast shows negative codes by their bit pattern: -1 becomes 0xFFFFFFFF. The ten characters
  // and the terminator fit the buffer.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

PartSignature SignatureComputer::compute(const std::string& path, const ::ImportOptions& options,
                                         double millimetresPerUnit,
                                         const std::function<void(const TAV3DRep&)>& withRep,
                                         IsolatedImporter* workers,
                                         std::vector<SolidSignature>* solids) {
  const TraceContext::Scope tracing(path);
  PartSignature out;
  std::vector<ImportedSolid> imported;
  // Emptied first, so that an early return leaves no solids from a previous call.
  if (solids) solids->clear();
  TAVRepPtr<TAV3DRep> rep = importPart(path, options, out, workers, solids ? &imported : nullptr);
  if (!rep) return out;
  // Runs before the description, so the callback sees the representation even when no signature
  // can be made of it.
  if (withRep) withRep(*rep);
  PartSignature described = describe(*rep, millimetresPerUnit);
  // describe knows no file, so the name is carried over from the import.
  described.file = std::move(out.file);
  // The import's warnings first, as they happened first.
  described.warnings.insert(described.warnings.begin(), out.warnings.begin(), out.warnings.end());
  // When the whole could not be described, its solids are not tried and the list stays empty.
  if (!solids || !described.ok()) return described;
  std::vector<SolidSignature> each;
  for (const ImportedSolid& solid : imported) {
    SolidSignature s;
    s.name = solid.name;
    for (const TAVMathTransformation& t : solid.placements) s.placements.push_back(placementOf(t));
    // A file that is one solid placed once as it is: the same mesh, described once.
    if (imported.size() == 1 && solid.placements.size() == 1 &&
        solid.placements.front().IsIdentity() && sameMesh(*rep, *solid.rep)) {
      s.signature.result = described.result;
      // These entries already have their sizes scaled, so they must not go through the scaling
      // again.
      s.signature.entries = described.entries;
    } else {
      s.signature = describe(*solid.rep, millimetresPerUnit);
    }
    s.signature.file = path;
    if (!s.signature.ok()) {
      // A solid that fails costs only itself: of three solids with one failing, two go on to the
      // merge and the whole file gets a warning.
      described.warnings.push_back("solid \"" + s.name + "\" not described: " + s.signature.error);
      continue;
    }
    each.push_back(std::move(s));
  }
  *solids = SolidSignature::merge(std::move(each));
  return described;
}

PartSignature SignatureComputer::describe(const TAV3DRep& rep, double millimetresPerUnit) {
  PartSignature out;
  TAVListValTAVUnicodeString keys;
  TAVListValTAVUnicodeString values;
  try {
    // Control goes on below after an exception too, so entries listed before the failure stay in
    // the result beside the error.
    out.result = PLMSimilarOper::computeSignature(&rep, keys, values, nullptr, nullptr, nullptr);
  } catch (TAVError* error) {
    _err_cleaner_ cleaner(error);
    out.result = error->GetCode();
    out.error = platformErrorText(*error);
  } catch (const std::exception& e) {
    out.result = E_FAIL;
    out.error = std::string("signature computation failed: ") + e.what();
  }
  int n = std::min(keys.Size(), values.Size());
  // The platform's lists count from 1. Taking the shorter length keeps each key with a value.
  for (int i = 1; i <= n; ++i) out.entries.emplace_back(keys[i].ToUtf8(), values[i].ToUtf8());
  if (out.error.empty() && TAVFailed(out.result)) {
    // A lone "0" is the triangle count, which tells an empty part from a computation that failed.
    if (out.entries.size() == 1 && out.entries[0].second == "0") {
      out.error = "the part has no triangles";
    } else {
      out.error = "signature computation failed (" + codeText(out.result) + ")";
    }
  } else if (out.error.empty()) {
    // The computation reached its end, but a signature of the count alone describes nothing.
    if (out.entries.size() <= 1) {
      // Set although the result code reports success, so the error text matters as well as the
      // code.
      out.error = "no descriptor gave a result (no usable triangle?)";
    } else if (!out.find(PLMSimilarKeys::kSignature)) {
      // Only a warning, since the other descriptors are still of use; complete tells such a part
      // from a full one.
      out.warnings.push_back(
          "incomplete signature: a descriptor gave no result, so there is no "
          "shconcat_signature");
    }
  }
  // Sizes, not the mesh, are scaled: the shape values stay those of the file, bit for bit.
  PartUnits::scaleSizes(out, millimetresPerUnit);
  return out;
}

PartSignature SignatureComputer::query(const std::string& path, const ::ImportOptions& options,
                                       std::string& line) {
  // Cleared first, so the line is empty when the import or the computation fails.
  line.clear();
  const TraceContext::Scope tracing(path);
  PartSignature out;
  TAVRepPtr<TAV3DRep> rep = importPart(path, options, out, nullptr);
  if (!rep) return out;
  TAVUnicodeString text;
  try {
    // This line takes no unit: unlike in describe, no size scaling follows.
    PLMSimilarOper::computeSignatureForJSONQuery(rep.get(), text);
  } catch (TAVError* error) {
    _err_cleaner_ cleaner(error);
    out.result = error->GetCode();
    out.error = platformErrorText(*error);
    return out;
  } catch (const std::exception& e) {
    out.result = E_FAIL;
    out.error = std::string("query computation failed: ") + e.what();
    return out;
  }
  line = text.ToUtf8();
  // The count is always the first value; a line of the count alone means nothing followed.
  if (line.find(' ') == std::string::npos) {
    out.result = E_FAIL;
    out.error = line == "0" ? "the part has no triangles" : "signature computation failed";
  }
  return out;
}

bool SignatureComputer::complete(const PartSignature& part) {
  // Stricter than ok(), which a part lacking only the combined signature can still pass.
  return part.ok() && part.find(PLMSimilarKeys::kSignature) != nullptr;
}

}  // namespace varnex::cli
