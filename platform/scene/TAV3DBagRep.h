#pragma once

#include <vector>

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DRep.h"

// A grouping representation: owns its children, in the order they were added, and places them
// with its transformation (identity unless set), applied to all of its children's geometry.
class VARNEX_PLATFORM_API TAV3DBagRep : public TAV3DRep {
 public:
  static TAV3DBagRep* CreateRep();

  HRESULT AddChild(TAVRep* child) override;
  void Empty() override;
  void Destroy() override;  // destroys the children it still holds, then itself

  TAVRepType GetType() const override { return TAVRepType::Bag; }
  int GetChildCount() const override { return static_cast<int>(children_.size()); }
  TAVRep* GetChild(int index) const override;

  const TAVMathTransformation& GetTransformation() const { return placement_; }
  void SetTransformation(const TAVMathTransformation& placement) { placement_ = placement; }

 private:
  TAV3DBagRep() = default;
  ~TAV3DBagRep() override = default;
  std::vector<TAVRep*> children_;
  TAVMathTransformation placement_;
};
