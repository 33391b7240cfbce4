/*
 * Runs a descriptor component picked by name and copies its values into a plain Outcome, so tests
 * can inspect them after the component, its result and any temporary mesh are gone.
 */
#include "DescriptorTestSupport.h"

#include "DescriptorTestParts.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/similarity/TAVI3DSimilarDescriptor.h"

namespace descriptor_test {

Outcome Generate(const char* component, TAV3DRep* rep, TAVISimilarSpecifications* specs) {
  Outcome out;
  void* made = nullptr;
  out.code = TAVInstantiateComponent(component, IID_TAVI3DSimilarDescriptor, &made);
  // A null pointer can come with a non-negative code, so hasResult, not code alone, tells whether
  // values were read.
  if (out.code < 0 || made == nullptr) return out;
  auto* descriptor = static_cast<TAVI3DSimilarDescriptor*>(made);
  TAVISimilarDescriptorResult* result = nullptr;
  out.code = descriptor->GenerateDescriptor(rep, specs, &result);
  // Tested apart from the code, so a result handed out by a failing call is still recorded and
  // released.
  if (result != nullptr) {
    out.hasResult = true;
    unsigned n = 0;
    result->GetNbSignatureValues(n);
    out.signature.resize(n);
    for (unsigned i = 0; i < n; ++i) result->GetSignatureValue(i, out.signature[i]);
    result->GetNbPreconditionValues(n);
    out.precondition.resize(n);
    for (unsigned i = 0; i < n; ++i) result->GetPreconditionValue(i, out.precondition[i]);
    result->Release();
  }
  descriptor->Release();
  return out;
}

Outcome GenerateOnSoup(const char* component, const std::vector<double>& soup,
                       TAVISimilarSpecifications* specs) {
  TAV3DMeshRep* mesh = MakeMesh(soup);
  Outcome out = Generate(component, mesh, specs);
  if (mesh != nullptr) mesh->Destroy();
  return out;
}

}  // namespace descriptor_test
