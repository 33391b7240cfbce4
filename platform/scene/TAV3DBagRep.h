#pragma once

#include <vector>

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DRep.h"

// A grouping representation: owns its children, in the order they were added, and places them
// with its transformation (identity unless set), applied to all of its children's geometry.
class VARNEX_PLATFORM_API TAV3DBagRep : public TAV3DRep {
 public:
  // A new empty bag with the identity placement, owned by the caller (ended with Destroy).
  static TAV3DBagRep* CreateRep();

  // Appends child (see TAVRep::AddChild for what is refused); E_OUTOFMEMORY if it cannot grow.
  HRESULT AddChild(TAVRep* child) override;
  void Empty() override;
  // Destroys the children it still holds (the whole subtree, without recursion, so any depth is
  // safe), then itself.
  void Destroy() override;

  TAVRepType GetType() const override { return TAVRepType::Bag; }
  int GetChildCount() const override { return static_cast<int>(children_.size()); }
  TAVRep* GetChild(int index) const override;

  const TAVMathTransformation& GetTransformation() const { return placement_; }
  void SetTransformation(const TAVMathTransformation& placement) { placement_ = placement; }

 private:
  TAV3DBagRep() = default;
  ~TAV3DBagRep() override = default;
  void ForgetChild(TAVRep* child) override;
  // Moves the children to the end of out, leaving them parentless and the bag empty.
  void TakeChildren(std::vector<TAVRep*>& out);
  std::vector<TAVRep*> children_;
  TAVMathTransformation placement_;
};
