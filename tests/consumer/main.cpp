// An application built against the installed package: the README's example, checked. It finds the
// installed default specification file and computes a full signature.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "module/VarnexModule.h"
#include "platform/kit/TAVError.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "signature/PLMSimilarOper.h"

int main() {
  if (ORVANTIQ_KOV2_INTERNAL_Varnex() != 1) return 1;

  const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Four faces of a closed tetrahedron: neighbouring triangles run along their shared edge in
  // opposite directions, such as 2 to 1 in the first and 1 to 2 in the last.
  const std::vector<std::uint32_t> triangles = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  TAV3DMeshRep* mesh = TAV3DMeshRep::CreateRep(xyz, {}, triangles);
  if (mesh == nullptr) return 1;

  TAVListValTAVUnicodeString keys, values;
  // A throw leaves this failure code in place, so the check below fails as well.
  HRESULT hr = E_FAIL;
  try {
    hr = PLMSimilarOper::computeSignature(mesh, keys, values, nullptr, nullptr, nullptr);
  } catch (TAVError* error) {
    _err_cleaner_ cleaner(error);
    std::fprintf(stderr, "consumer: platform error: %s\n", error->GetMessage().c_str());
  }
  mesh->Destroy();

  // Positions count from 1, so keys[keys.Size()] is the last entry; the size test before it keeps
  // an empty list from being indexed at 0.
  const bool complete =
      hr >= 0 && keys.Size() > 1 && keys[keys.Size()] == "shconcat_signature_mirror";
  // Printed before the verdict, so a failed run also shows what it got.
  for (int i = 1; i <= keys.Size(); ++i)
    std::fprintf(stderr, "%s = %.60s\n", keys[i].ToUtf8().c_str(), values[i].ToUtf8().c_str());
  if (!complete) {
    std::fprintf(stderr, "consumer: incomplete signature (%d entries)\n", keys.Size());
    return 1;
  }
  std::puts("consumer: ok");
  return 0;
}
