/*
 * Turns a part into the numbers that retrieval compares. load imports a file into a PartMesh, and
 * describe computes the signature and the optional histograms from that mesh alone, so it also
 * serves a mesh that came from elsewhere. Both fill the caller's PartRecord with results, timings
 * and, on failure, a text in error. A failed signature does not stop the histograms.
 */
#include "bench/retrieval/PartDescriber.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "bench/retrieval/D2Histogram.h"
#include "platform/kit/TAVError.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/kit/TAVResult.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRepPtr.h"
#include "signature/PLMSimilarOper.h"
#include "tools/import/PartImporter.h"
#include "tools/parts/ValueParser.h"
#ifdef VARNEX_RETRIEVAL_ESF
#include "bench/retrieval/EsfHistogram.h"
#endif

namespace varnex::retrieval {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Judges by the extension alone, lowering ASCII letters only, so the locale plays no part; a path
// without a dot is not VRML.
bool isVrml(const std::string& path) {
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return ext == "wrl" || ext == "vrml";
}

}  // namespace

// The pointer leads into entries, so it lasts only as long as that element; null means the key is
// absent.
const std::vector<double>* PartRecord::entry(const std::string& key) const {
  const auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second;
}

bool PartDescriber::hasEsf() {
#ifdef VARNEX_RETRIEVAL_ESF
  return true;
#else
  return false;
#endif
}

bool PartDescriber::load(const std::string& path, const Options& options, PartMesh& mesh,
                         PartRecord& record) {
  const auto start = std::chrono::steady_clock::now();
  ImportResult imported = PartImporter::importFile(path);
  if (!imported.ok()) {
    record.error = "import: " + (imported.error.empty() ? "failed" : imported.error);
    record.importSeconds = secondsSince(start);
    return false;
  }
  const TAVRepPtr<TAV3DRep> rep = std::move(imported.rep);
  mesh = PartMesh::fromRep(rep.get());
  // The unit is applied only to VRML files and before anything is computed, so all descriptors see
  // the scaled mesh.
  if (isVrml(path) && options.vrmlUnit != 1) mesh.scale(options.vrmlUnit);
  record.importSeconds = secondsSince(start);
  record.triangles = mesh.triangleCount();
  if (mesh.triangleCount() == 0) {
    record.error = "import: no triangle";
    return false;
  }
  return true;
}

void PartDescriber::describe(const PartMesh& mesh, const Options& options, std::uint64_t seed,
                             PartRecord& record) {
  record.triangles = mesh.triangleCount();
  const TAVRepPtr<TAVRep> rep(mesh.toRep());
  if (!rep) {
    record.error = "the mesh is inconsistent";
    return;
  }
  auto start = std::chrono::steady_clock::now();
  TAVListValTAVUnicodeString keys, values;
  // Starts as a failure, so a call that throws never looks like a success.
  HRESULT result = E_FAIL;
  try {
    result = PLMSimilarOper::computeSignature(static_cast<TAV3DMeshRep*>(rep.get()), keys, values,
                                              nullptr, nullptr, nullptr);
  } catch (TAVError* error) {
    _err_cleaner_ cleaner(error);
    record.error = "signature: platform error " + error->GetMessage();
  } catch (const std::exception& e) {
    record.error = std::string("signature: ") + e.what();
  }
  record.signatureSeconds = secondsSince(start);
  // The lists are parallel and counted from 1; the shorter one bounds the loop.
  const int n = std::min(keys.Size(), values.Size());
  for (int i = 1; i <= n; ++i) {
    std::vector<double> numbers;
    std::string why;
    // Non-numeric entries (codes, hash keys) are not compared.
    if (cli::ValueParser::parse(values[i].ToUtf8(), numbers, why) && !numbers.empty())
      record.entries[keys[i].ToUtf8()] = std::move(numbers);
  }
  // An exception's text is kept, being more precise. Success also requires that shconcat_signature
  // was parsed into numbers.
  if (record.error.empty() && (TAVFailed(result) || !record.entry("shconcat_signature")))
    record.error = "signature: no shconcat_signature";

  if (options.d2) {
    start = std::chrono::steady_clock::now();
    record.d2 = D2Histogram::compute(mesh, seed, options.d2Pairs);
    record.d2Seconds = secondsSince(start);
  }
#ifdef VARNEX_RETRIEVAL_ESF
  if (options.esf) {
    start = std::chrono::steady_clock::now();
    // The changed seed keeps ESF from starting its sampler with the same seed as D2, while both
    // still follow from the caller's one seed.
    record.esf = EsfHistogram::compute(mesh, seed ^ 0x9E3779B97F4A7C15ull, options.esfPoints);
    record.esfSeconds = secondsSince(start);
  }
#endif
}

}  // namespace varnex::retrieval
