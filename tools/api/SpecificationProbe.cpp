/*
 * Identifies the specification in use from two sources: the version number comes from the located
 * file, loaded into a separate specification set, and the descriptor codes come from the signature
 * of a cube built in memory. The version is read first, so an unreadable file ends the check
 * before any signature is computed. Each failure in current leaves its reason in error and returns
 * no value.
 */
#include "tools/api/SpecificationProbe.h"

#include <vector>

#include "platform/kit/TAVError.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/kit/TAVUnicodeString.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRepPtr.h"
#include "platform/services/PLMBasicFileUtilities.h"
#include "platform/similarity/TAVISimilarFactory.h"
#include "signature/PLMSimilarKeys.h"
#include "signature/PLMSimilarOper.h"
#include "tools/parts/TraceContext.h"

namespace varnex::cli {
namespace {

// The version line of the specification file, read through the engine's own specification set.
std::optional<int> specificationVersion(std::string& error) {
  TAVUnicodeString path;
  if (PLMBasicFileUtilities::locateSimilarSpecs(path) < 0) {
    error = "no specification file at " + path.ToUtf8();
    return std::nullopt;
  }
  TAVISimilarFactory* factory = nullptr;
  if (GetSimilarFactory(&factory) < 0 || factory == nullptr) {
    error = "no similarity factory";
    return std::nullopt;
  }
  TAVISimilarSpecifications* specs = nullptr;
  const HRESULT created = factory->CreateSimilarSpecifications(&specs);
  // Released before the outcome is tested, so the failing and the succeeding path both give the
  // factory back.
  factory->Release();
  if (created < 0 || specs == nullptr) {
    if (specs != nullptr) specs->Release();
    error = "cannot create a specification set";
    return std::nullopt;
  }
  int version = 0;
  const bool loaded = specs->LoadFromFile(path) >= 0 && specs->GetVersion(version) >= 0;
  specs->Release();
  // A version of 0 or below counts as unreadable too, so a returned version is at least 1.
  if (!loaded || version <= 0) {
    error = "cannot read the specification file " + path.ToUtf8();
    return std::nullopt;
  }
  return version;
}

// A closed unit cube: 8 corners, 12 triangles.
TAVRepPtr<TAV3DMeshRep> cube() {
  std::vector<float> positions;
  // Bits 0, 1 and 2 of i are x, y and z: corner 5 (binary 101) lies at (1, 0, 1).
  for (int i = 0; i < 8; ++i) {
    positions.push_back(static_cast<float>(i & 1));
    positions.push_back(static_cast<float>((i >> 1) & 1));
    positions.push_back(static_cast<float>((i >> 2) & 1));
  }
  // Two triangles per face, wound counter-clockwise seen from outside: 0, 2, 1 lies in z = 0 and
  // its normal points along -z.
  const std::vector<std::uint32_t> indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  return TAVRepPtr<TAV3DMeshRep>(TAV3DMeshRep::CreateRep(positions, {}, indices));
}

}  // namespace

std::optional<SpecificationId> SpecificationProbe::current(std::string& error) {
  const std::optional<int> version = specificationVersion(error);
  if (!version) return std::nullopt;
  // Its traces are the check's, not a part file's.
  const TraceContext::Scope tracing("specification check");
  const TAVRepPtr<TAV3DMeshRep> probe = cube();
  TAVListValTAVUnicodeString keys;
  TAVListValTAVUnicodeString values;
  // Starts as a failure, so a null cube or a raised error ends in the same message as a failing
  // result code.
  HRESULT result = E_FAIL;
  try {
    if (probe) {
      result =
          PLMSimilarOper::computeSignature(probe.get(), keys, values, nullptr, nullptr, nullptr);
    }
  } catch (TAVError* raised) {
    _err_cleaner_ cleaner(raised);
  }
  if (result < 0) {
    error = "the signature service fails on a cube";
    return std::nullopt;
  }
  // The lists count from 1 and run in parallel: values[i] belongs to keys[i].
  for (int i = 1; i <= keys.Size(); ++i) {
    if (keys[i] == PLMSimilarKeys::kCode) return SpecificationId{*version, values[i].ToUtf8()};
  }
  error = "the specification's descriptors give no complete signature of a cube";
  return std::nullopt;
}

std::string SpecificationProbe::location() {
  TAVUnicodeString path;
  PLMBasicFileUtilities::locateSimilarSpecs(path);
  return path.ToUtf8();
}

}  // namespace varnex::cli
